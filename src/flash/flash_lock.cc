/*
 * Takes the per-user flash lock by opening or creating a fixed file and holding an exclusive flock
 * on its descriptor. The lock lasts as long as the FlashLock that owns the descriptor, and moving
 * it hands the descriptor on.
 */
#include "flash/flash_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/files.h"
#include "flash/scratch_files.h"

namespace kiln {

Result<std::optional<FlashLock>> FlashLock::try_take(const std::string& path) {
  const auto in_the_way = [&path](const std::string& why) { return scratch_file_in_the_way(path, why); };
  // Read-only and without blocking: the file is never written, and a FIFO
  // planted there must not hang the request.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return in_the_way(errno == ELOOP ? "it is not a plain file" : errno_text(errno));
  // Owning the descriptor at once makes every early return below close it.
  FlashLock lock(fd);
  struct stat info;
  if (::fstat(fd, &info) != 0) return in_the_way(errno_text(errno));
  if (!S_ISREG(info.st_mode)) return in_the_way("it is not a plain file");
  // A link count other than 1 means the path is also another name for some existing file.
  if (info.st_nlink != 1) return in_the_way("it is linked to another file");
  if (info.st_uid != ::geteuid()) return in_the_way("it belongs to another user");
  // LOCK_NB returns at once: EWOULDBLOCK means another holder, and EINTR is retried.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::optional<FlashLock>{};
    if (errno != EINTR) return in_the_way(errno_text(errno));
  }
  return std::optional<FlashLock>(std::move(lock));
}

FlashLock::FlashLock(FlashLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FlashLock& FlashLock::operator=(FlashLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FlashLock::~FlashLock() {
  if (fd_ >= 0) ::close(fd_);  // releases the lock
}

}  // namespace kiln
