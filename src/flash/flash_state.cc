#include "flash/flash_state.h"

#include <cstdio>
#include <cstdlib>

#include "flash/flash_lock.h"

namespace kiln {

FlashState::~FlashState() {
  if (thread_.joinable()) thread_.join();
}

bool FlashState::busy() {
  std::lock_guard lock(mutex_);
  return running_;
}

Status FlashState::start(std::function<void()> flash) {
  std::lock_guard lock(mutex_);
  if (running_) return fail(kFlashBusy);
  auto machine = FlashLock::try_take(files.lock);
  if (!machine) return std::move(machine).take_error();
  if (!*machine) return fail(kFlashBusy);
  // The last flash has cleared the slot and has nothing left to do.
  if (thread_.joinable()) thread_.join();
  running_ = true;
  stop_requested_ = false;
  try {
    thread_ = std::thread([this, flash = std::move(flash), machine = std::move(**machine)]() mutable {
      flash();
      { FlashLock released = std::move(machine); }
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
