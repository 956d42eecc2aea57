#pragma once

// One flash at a time on the whole machine, whatever process runs it: flashes
// share the fixed scratch files and the stick pipeline's tools. The lock is an
// flock on a fixed file beside the scratch files, which is kept, never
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
