#pragma once

// The installer image plus an install settings document, made into one
// composite image whose third partition carries the document, proven to read
// back byte for byte before anything is written to a stick. Every temporary
// file that has held secrets is overwritten with zeros before it goes.

#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"
#include "platform/tools.h"

namespace kiln {

// Owns one composite's private folder. Its end zeroes the config partition
// inside the composite, deletes the composite, scrubs the FAT image if it is
// still there and removes the folder; every failure there is ignored.
class TempGuard {
 public:
  explicit TempGuard(std::string folder);
  ~TempGuard();
  TempGuard(const TempGuard&) = delete;
  TempGuard& operator=(const TempGuard&) = delete;

  const std::string& folder() const { return folder_; }
  const std::string& composite() const { return composite_; }
  void set_config_first_lba(std::uint64_t lba) { config_first_lba_ = lba; }

 private:
  std::string folder_;
  std::string composite_;
  std::uint64_t config_first_lba_ = 0;
};

struct Composite {
  std::string path;
  std::shared_ptr<TempGuard> guard;  // the last owner's release removes everything
  std::string summary;               // of the document as read back
};

// What a guard's end would have done, for the folder of a process that died
// before its guard ended: the config volume detached if it is still
// attached, the document's region of the composite zeroed, every file
// scrubbed and the folder removed.
void scrub_leftover_composite_folder(const Tools& tools, const std::string& folder);

// `temp_root` is the folder the private folder is made in (TMPDIR, else /tmp).
Result<Composite> prepare_composite(const Tools& tools, const std::string& temp_root, const std::string& image_path,
                                    const std::string& document);

}  // namespace kiln
