#include "base/scrub_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace kiln {

void scrub_file(const std::string& path) {
  constexpr std::size_t kChunk = 1 << 20;
  // Write only, no create, no truncate: the bytes the file holds now are
  // overwritten in place, never through a link put where it was, and a FIFO
  // without a reader cannot block us.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    struct stat info;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
      const std::string zeros(kChunk, '\0');
      const auto size = static_cast<std::uint64_t>(info.st_size);
      std::uint64_t done = 0;
      while (done < size) {
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size - done));
        const ssize_t n = ::pwrite(fd, zeros.data(), length, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::uint64_t>(n);
      }
      ::fsync(fd);
    }
    ::close(fd);
  }
  ::unlink(path.c_str());
}

}  // namespace kiln
