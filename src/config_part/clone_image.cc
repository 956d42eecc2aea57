#include "config_part/clone_image.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.h"
#include "config_part/owned_fd.h"
#include "platform/process.h"

namespace kiln {
namespace {

constexpr std::size_t kRangeBytes = std::size_t{1} << 30;
constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

Status read_write_copy(int in, int out) {
  std::string buffer(kBufferBytes, '\0');
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(errno_text(errno));
    if (got == 0) return {};
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return fail(errno_text(errno));
      done += put;
    }
  }
}

// copy_file_range lets the kernel reflink or copy without passing the bytes
// through us; where it cannot, the copy goes on from the same file positions
// by read and write.
Status copy_contents(int in, int out) {
  for (;;) {
    const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, kRangeBytes, 0);
    if (copied > 0) continue;
    if (copied < 0 && errno == EINTR) continue;
    // Zero is the end of the file, except on file systems that report it
    // early; read and write finds out which.
    if (copied == 0) return read_write_copy(in, out);
    if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL) return read_write_copy(in, out);
    return fail(errno_text(errno));
  }
}

Status copy_file(const std::string& source, const std::string& destination) {
  OwnedFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return fail(errno_text(errno));
  OwnedFd out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (out.get() < 0) return fail(errno_text(errno));
  Status copied = copy_contents(in.get(), out.get());
  if (copied && out.close() != 0) copied = fail(errno_text(errno));
  // Half a copy must not pass for an image later on.
  if (!copied) ::unlink(destination.c_str());
  return copied;
}

}  // namespace

Status clone_image(const Tools& tools, const std::string& source, const std::string& destination) {
  ProcessOptions quiet;
  quiet.out = Output::kDiscard;
  quiet.err = Output::kDiscard;
  // A clone on APFS costs neither time nor space; elsewhere cp refuses -c.
  auto cloned = run({tools.cp, "-c", source, destination}, quiet);
  if (cloned && cloned->status.success()) return {};
  if (auto copied = copy_file(source, destination); !copied) return fail("copy image: " + copied.error());
  return {};
}

}  // namespace kiln
