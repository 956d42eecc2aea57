#include "sshkey/shred.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace kiln {

void shred(const std::string& path) {
  // No create, no truncate, no following a link: the bytes the file holds are
  // overwritten in place.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    struct stat info;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
      const std::string zeros(static_cast<std::size_t>(info.st_size), '\0');
      std::size_t done = 0;
      while (done < zeros.size()) {
        const ssize_t n = ::pwrite(fd, zeros.data() + done, zeros.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      ::fsync(fd);
    }
    ::close(fd);
  }
  ::unlink(path.c_str());
}

}  // namespace kiln
