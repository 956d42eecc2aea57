#pragma once

// A machine for flash tests: a HOME with catalog images, a "stick" that is a
// plain file behind fake diskutil and authopen programs, real shasum, sh,
// head and pv, and the scratch files in a folder of their own. The stick is
// /dev/disk0: no kernel disk has diskseq 0, so the disks' locks of the
// machine and of other tests running beside it are never touched.

#include <memory>
#include <string>

#include "app/app.h"
#include "base/json.h"
#include "settings/prefs.h"
#include "tests/support/fake_program.h"
#include "tests/support/memory_secret_store.h"
#include "tests/support/recording_sink.h"
#include "tests/support/temp_dir.h"

namespace kiln::testing {

class FlashFixture {
 public:
  // `home_name` lets a test put awkward characters into every path.
  explicit FlashFixture(const std::string& home_name = "home");
  ~FlashFixture();

  // A catalog image in the cache, with a build record carrying its digest
  // (or `recorded_digest` when given).
  std::string add_image(const std::string& file, const std::string& content,
                        const std::string& recorded_digest = "", const std::string& version = "");

  // A Raspberry Pi image: `raw` compressed with xz, with its manifest.
  std::string add_pell_image(const std::string& id, const std::string& file, const std::string& version,
                             const std::string& raw);

  // How the fake authopen behaves: "ok", "deny", "cancel", "fail", "die"
  // (killed without a word once the meter shows progress) for writes;
  // "ok", "corrupt", "empty" for reads; `throttle` limits writes (bytes/s).
  void writer(const std::string& mode, const std::string& throttle = "");
  void reader(const std::string& mode);
  void without_pv();

  // Runs `flash_image` and, when it was accepted, waits for the flash to end.
  Status flash(const std::string& image_id, const std::string& device = "/dev/disk0",
               const std::optional<FlashConfig>& config = std::nullopt);
  // Runs `flash_image` only: an accepted flash is still running.
  Status start_flash(const std::string& image_id, const std::string& device = "/dev/disk0",
                     const std::optional<FlashConfig>& config = std::nullopt);

  std::string device_bytes() const;
  std::string ledger() const;
  ordered_json last_ledger_entry() const;
  std::vector<std::string> event_lines() const;  // "name payload" for each event
  FakeProgram::Calls diskutil_calls() const { return diskutil_->calls(); }
  FakeProgram& diskutil() { return *diskutil_; }
  FakeProgram::Calls open_calls() const { return open_->calls(); }
  void wait_until_idle();

  TempDir dir;
  std::string home;
  RecordingSink events;
  MemorySecretStore secrets;
  std::unique_ptr<App> app;

 private:
  std::string fakes_;
  std::string device_;
  std::unique_ptr<FakeProgram> diskutil_;
  std::unique_ptr<FakeProgram> open_;
  std::unique_ptr<ScopedEnv> home_env_;
};

std::string sha256_hex(const std::string& bytes);

}  // namespace kiln::testing
