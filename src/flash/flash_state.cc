/*
 * Lets one flash at a time run on a thread owned by FlashState. start refuses while running_ is
 * set, then takes a per-user lock file and a device lock and moves both into the new thread. That
 * thread runs the flash, drops the locks, and only then clears running_ under the mutex and wakes
 * wait_until_idle. stop only raises a flag that the flash must poll.
 */
#include "flash/flash_state.h"

#include <cstdio>
#include <cstdlib>

#include "flash/flash_lock.h"
#include "platform/disk_lock.h"

namespace kiln {

FlashState::~FlashState() {
  if (thread_.joinable()) thread_.join();
}

bool FlashState::busy() {
  std::lock_guard lock(mutex_);
  return running_;
}

std::string disk_busy(const std::string& device) {
  return device + " is being written or checked by another flash, perhaps another user's; wait for it to finish, "
                  "then click Flash again.";
}

Status FlashState::start(const std::string& device, std::function<void()> flash) {
  std::lock_guard lock(mutex_);
  if (running_) return fail(kFlashBusy);
  // A folder fixed by use_scratch_folder is kept; otherwise the private folder is looked up on
  // each start.
  if (!fixed_folder_) {
    auto folder = private_scratch_folder(runtime_dir_, temp_dir_);
    if (!folder) return fail(folder.error() + ". Nothing was written.");
    files = ScratchFiles::in(*folder);
  }
  auto user = FlashLock::try_take(files.lock);
  if (!user) return std::move(user).take_error();
  // No error, but the lock is taken: another process of this user is flashing.
  if (!*user) return fail(kFlashBusy);
  auto disk = DiskLock::try_take(device);
  if (!disk) return std::move(disk).take_error();
  if (!*disk) return fail(disk_busy(device));
  // The last flash has cleared the slot and has nothing left to do.
  if (thread_.joinable()) thread_.join();
  running_ = true;
  stop_requested_ = false;
  try {
    thread_ = std::thread([this, flash = std::move(flash), user = std::move(**user), disk = std::move(**disk)]() mutable {
      flash();
      {
        // Destroying both locks here frees them before running_ clears, so the next start can take
        // them.
        FlashLock released = std::move(user);
        DiskLock let_go = std::move(disk);
      }
      std::lock_guard done(mutex_);
      running_ = false;
      idle_.notify_all();
    });
  } catch (const std::system_error&) {
    std::fputs("failed to spawn thread\n", stderr);
    std::abort();
  }
  return {};
}

bool FlashState::stop() {
  std::lock_guard lock(mutex_);
  if (running_) stop_requested_ = true;
  return running_;
}

void FlashState::wait_until_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return !running_; });
}

}  // namespace kiln
