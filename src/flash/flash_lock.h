#pragma once

// One flash at a time per user, whatever process of theirs runs it: their
// flashes share the fixed scratch files. The lock is an flock on a fixed file
// beside the scratch files in the user's private folder, which is kept, never
// removed, so that every process locks the same file.

#include <optional>
#include <string>

#include "base/result.h"

namespace kiln {

class FlashLock {
 public:
  // None when another flash holds the lock; an error when the lock file is
  // in the way (a link, a folder, another user's file).
  static Result<std::optional<FlashLock>> try_take(const std::string& path);

  FlashLock(FlashLock&& other) noexcept;
  FlashLock& operator=(FlashLock&& other) noexcept;
  FlashLock(const FlashLock&) = delete;
  FlashLock& operator=(const FlashLock&) = delete;
  ~FlashLock();

 private:
  explicit FlashLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace kiln
