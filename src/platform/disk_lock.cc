/*
 * Maps "/dev/disk{N}" to the sysfs folder of the disk whose diskseq is N, then takes a
 * non-blocking exclusive flock on that folder's uevent file. The open descriptor is the lock:
 * moving a DiskLock hands it on, and destroying one closes it and so releases the lock.
 */
#include "platform/disk_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>

#include "base/files.h"
#include "base/text.h"

namespace kiln {
namespace {

// The sysfs folder of the whole disk whose diskseq the name carries.
std::optional<std::string> sysfs_disk(const std::string& device) {
  constexpr std::string_view kPrefix = "/dev/disk";
  if (!device.starts_with(kPrefix)) return std::nullopt;
  // "/dev/disk" with nothing after it gives no number, so it holds nothing.
  const auto seq = parse_u64(std::string_view(device).substr(kPrefix.size()));
  if (!seq) return std::nullopt;
  std::error_code error;
  // The error_code form does not throw: if /sys/block cannot be read, the loop finds nothing.
  for (const auto& entry : std::filesystem::directory_iterator("/sys/block", error)) {
    const auto found = read_file(entry.path().string() + "/diskseq");
    if (found && parse_u64(trim(*found)) == seq) return entry.path().string();
  }
  return std::nullopt;
}

}  // namespace

Result<std::optional<DiskLock>> DiskLock::try_take(const std::string& device) {
  const auto disk = sysfs_disk(device);
  // O_CLOEXEC keeps started programs from inheriting the descriptor, which would keep the flock
  // held after this lock is gone.
  const int fd = disk ? ::open((*disk + "/uevent").c_str(), O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) return std::optional<DiskLock>(DiskLock(-1));  // no such disk here, or gone meanwhile: nothing held
  DiskLock lock(fd);
  // EINTR is retried. EWOULDBLOCK means another open description holds the lock, and `lock` then
  // closes this descriptor on return.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return Result<std::optional<DiskLock>>(std::nullopt);
    if (errno != EINTR) return fail("could not lock " + device + ": " + errno_text(errno));
  }
  return std::optional<DiskLock>(std::move(lock));
}

// The moved-from object is left at -1, so its destructor closes nothing.
DiskLock::DiskLock(DiskLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

DiskLock& DiskLock::operator=(DiskLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

DiskLock::~DiskLock() {
  if (fd_ >= 0) ::close(fd_);  // releases the lock
}

}  // namespace kiln
