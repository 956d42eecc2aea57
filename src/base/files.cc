/*
 * Reads files and splits paths, turning failures into the system's error text. read_small_file
 * opens without blocking and checks the opened file itself, and read_text_file adds a UTF-8 check
 * on top of it.
 */
#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/text.h"

namespace kiln {

std::string errno_text(int error_number) { return std::strerror(error_number); }

Result<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Relies on the failed open having left errno set.
  if (!in) return fail(errno_text(errno));
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return fail(errno_text(errno));
  return bytes.str();
}

Result<std::string> read_small_file(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(errno_text(errno));
  const auto read_all = [fd]() -> Result<std::string> {
    struct stat info;
    // fstat on the open descriptor checks what was actually opened, so a link to a device is
    // caught too.
    if (::fstat(fd, &info) != 0) return fail(errno_text(errno));
    if (!S_ISREG(info.st_mode)) return fail("not a regular file");
    std::string bytes;
    char buffer[65536];
    while (true) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(errno_text(errno));
      if (n == 0) return bytes;
      bytes.append(buffer, static_cast<std::size_t>(n));
      // The check comes after the append: exactly kTextFileLimit bytes pass, one more fails, and
      // reading stops within one 64 KiB chunk past the limit.
      if (bytes.size() > kTextFileLimit) return fail("larger than " + std::to_string(kTextFileLimit) + " bytes");
    }
  };
  auto bytes = read_all();
  ::close(fd);
  return bytes;
}

Result<std::string> read_text_file(const std::string& path) {
  auto bytes = read_small_file(path);
  // UTF-8 is checked only after a successful read, so read errors pass through unchanged.
  if (bytes && !is_valid_utf8(*bytes)) return fail("stream did not contain valid UTF-8");
  return bytes;
}

std::string join_path(const std::string& folder, const std::string& name) {
  // An empty folder leaves the name relative, and a trailing slash is not doubled.
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// Trailing slashes are dropped first: a/b/ gives b. A bare slash, dot or dot-dot gives an empty
// name.
std::string file_name_of(const std::string& path) {
  std::string_view view(path);
  while (view.size() > 1 && view.back() == '/') view.remove_suffix(1);
  const auto slash = view.rfind('/');
  const auto name = slash == std::string_view::npos ? view : view.substr(slash + 1);
  if (name == "." || name == ".." || name == "/") return {};
  return std::string(name);
}

// Everything before the last slash: a/b gives a, /a gives /, a gives empty, a/b/ gives a/b.
std::string parent_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::optional<std::string> env_var(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace kiln
