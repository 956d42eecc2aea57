/*
 * Zeroes and deletes files that held secrets. scrub_file opens the path without following a link
 * or blocking, and overwrite_with_zeros writes zeros over the file's current length, then fsyncs.
 * scrub_file then unlinks whatever is at the path. scrub_folder does this for every regular file
 * under a folder before removing the whole tree.
 */
#include "base/scrub_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>

#include "base/files.h"

namespace kiln {
namespace {

Status overwrite_with_zeros(int fd) {
  // One MiB of zeros per write; a file of 3 MiB + 17 bytes takes four writes, the last of 17
  // bytes.
  constexpr std::size_t kChunk = 1 << 20;
  struct stat info;
  if (::fstat(fd, &info) != 0) return fail(errno_text(errno));
  // Anything else that opened, such as a device, is not written; scrub_file still unlinks it.
  if (!S_ISREG(info.st_mode)) return fail("not a plain file");
  const std::string zeros(kChunk, '\0');
  const auto size = static_cast<std::uint64_t>(info.st_size);
  std::uint64_t done = 0;
  while (done < size) {
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size - done));
    const ssize_t n = ::pwrite(fd, zeros.data(), length, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write would loop forever, so it counts as EIO.
    if (n <= 0) return fail(errno_text(n < 0 ? errno : EIO));
    done += static_cast<std::uint64_t>(n);
  }
  if (::fsync(fd) != 0) return fail(errno_text(errno));
  return {};
}

}  // namespace

Status scrub_file(const std::string& path) {
  // Write only, no create, no truncate: the bytes the file holds now are
  // overwritten in place, never through a link put where it was, and a FIFO
  // without a reader cannot block us.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  Status scrubbed;
  if (fd >= 0) {
    scrubbed = overwrite_with_zeros(fd);
    ::close(fd);
  } else if (errno != ENOENT) {
    scrubbed = fail(errno_text(errno));
  }
  // An unlink error is reported only when the overwrite succeeded, so the first failure is the one
  // returned.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT && scrubbed) scrubbed = fail(errno_text(errno));
  if (!scrubbed) return fail(path + ": " + scrubbed.error());
  return {};
}

void scrub_folder(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    // Per-file errors are dropped; remove_all below deletes whatever was left.
    if (it->is_regular_file(error) && !it->is_symlink(error)) (void)scrub_file(it->path().string());
  }
  fs::remove_all(folder, error);
}

}  // namespace kiln
