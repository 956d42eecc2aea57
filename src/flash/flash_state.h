#pragma once

// What the flashes of one process share, and the one flash thread.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/result.h"
#include "flash/ledger.h"
#include "flash/scratch_files.h"

namespace kiln {

inline constexpr const char* kFlashBusy =
    "Another flash is still running; wait for it to finish, then click Flash again.";

// Another process, perhaps another user's, is writing or checking it.
std::string disk_busy(const std::string& device);

class FlashState {
 public:
  // The ledger is kept under `home`; the scratch files go to this user's
  // private folder (private_scratch_folder), found when a flash starts.
  FlashState(const std::string& home, std::optional<std::string> runtime_dir, std::string temp_dir)
      : ledger(ledger_path(home)), runtime_dir_(std::move(runtime_dir)), temp_dir_(std::move(temp_dir)) {}
  FlashState(const FlashState&) = delete;
  FlashState& operator=(const FlashState&) = delete;
  // Waits for a flash still running: its thread uses what the owner of this
  // state lends it (tools, events), which must outlive it.
  ~FlashState();

  Ledger ledger;
  // The scratch files of the running (or last) flash.
  ScratchFiles files;
  // A test's own folder for them, in place of the private one.
  void use_scratch_folder(const std::string& folder) {
    fixed_folder_ = folder;
    files = ScratchFiles::in(folder);
  }

  // A flash of this process is running.
  bool busy();
  // Runs `flash` on a thread of its own unless a flash of this user is
  // running already, here or in another process (the busy message), or any
  // flash is writing or checking `device`. The slot and both locks are free
  // again only once `flash` has returned, with everything it owned destroyed.
  Status start(const std::string& device, std::function<void()> flash);
  void wait_until_idle();
  // Asks the running flash to end as soon as it safely can: its pipeline is
  // stopped, what it made is scrubbed, and it ends as a failure that says it
  // was interrupted. False when no flash runs.
  bool stop();
  bool stop_requested() const { return stop_requested_; }

 private:
  std::optional<std::string> runtime_dir_;
  std::string temp_dir_;
  std::optional<std::string> fixed_folder_;
  std::mutex mutex_;
  std::condition_variable idle_;
  bool running_ = false;
  std::atomic<bool> stop_requested_ = false;
  std::thread thread_;  // the running flash, or the last one
};

}  // namespace kiln
