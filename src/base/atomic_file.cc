/*
 * Writes a file by creating a uniquely named temporary beside it, writing and flushing every byte,
 * closing it and renaming it over the target. On any failure the temporary is removed and the
 * first system error is returned.
 */
#include "base/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "base/files.h"

namespace kiln {
namespace {

// Loops because write may accept fewer bytes than asked, retries on EINTR, and fsyncs so the data
// is on disk before the rename makes it visible.
Status write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno_text(errno));
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return fail(errno_text(errno));
  return {};
}

}  // namespace

Status write_file_atomically(const std::string& path, const std::string& bytes, mode_t mode) {
  std::random_device random;
  std::string temporary;
  int fd = -1;
  // Tries up to 16 random names. O_EXCL fails if the name exists, and only that case is retried.
  // O_NOFOLLOW refuses a link at the name, and the mode applies from creation.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temporary = join_path(parent_of(path), "." + file_name_of(path) + "." + std::to_string(random()) + ".tmp");
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) return fail(errno_text(errno));
  }
  // All 16 names were taken.
  if (fd < 0) return fail(errno_text(EEXIST));
  Status written = write_all(fd, bytes);
  // A close error is reported only when writing succeeded, so the first error is the one returned.
  if (::close(fd) != 0 && written) written = fail(errno_text(errno));
  if (written && ::rename(temporary.c_str(), path.c_str()) != 0) written = fail(errno_text(errno));
  // Any failure, including a failed rename, removes the temporary so no file is left behind.
  if (!written) ::unlink(temporary.c_str());
  return written;
}

}  // namespace kiln
