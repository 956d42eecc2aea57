#pragma once

// A GPT disk image on disk that a test bends: fields read and written
// little-endian at byte offsets, and the CRCs made right again afterwards so
// that a check further in is reached. Pair it with gpt_image() of
// disk_image.h. Failures of the file itself throw.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace kiln::testing {

class GptFile {
 public:
  explicit GptFile(std::string path) : path_(std::move(path)) {}

  const std::string& path() const { return path_; }

  std::string read(std::uint64_t offset, std::size_t length) const;
  void write(std::uint64_t offset, std::string_view bytes) const;
  std::string bytes() const;  // the whole file
  std::uint64_t size() const;

  std::uint64_t get(std::uint64_t offset, std::size_t width) const;
  void set(std::uint64_t offset, std::uint64_t value, std::size_t width) const;

  // Byte offset of entry `slot` in the array named by the header at `header_lba`.
  std::uint64_t entry(std::uint64_t header_lba, std::size_t slot) const;
  // The backup header's LBA, as the primary names it.
  std::uint64_t backup_lba() const;
  // Recomputes the entry-array CRC (when the array lies inside the file) and
  // then the header CRC of the header at `header_lba`.
  void reseal(std::uint64_t header_lba) const;
  // Only the header CRC, leaving a stale array CRC stale.
  void reseal_header(std::uint64_t header_lba) const;

 private:
  std::string path_;
};

}  // namespace kiln::testing
