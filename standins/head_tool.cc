#include "standins/head_tool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "base/text.h"

namespace kiln::standin {
namespace {

constexpr std::size_t kBlock = 1 << 20;
constexpr int kPipeBytes = 1 << 20;  // the most a pipe may hold without privileges

struct Request {
  std::uint64_t bytes = 0;
  std::string file = "-";
};

// GNU head quotes a name only when it needs to; ours are plain paths.
std::string quoted(const std::string& name) { return "'" + name + "'"; }

std::optional<Request> parse_request(const std::vector<std::string>& args, std::string& problem) {
  Request request;
  std::optional<std::string> count;
  std::size_t at = 0;
  if (at < args.size() && args[at] == "-c" && at + 1 < args.size()) {
    count = args[at + 1];
    at += 2;
  } else if (at < args.size() && args[at].starts_with("-c") && args[at].size() > 2) {
    count = args[at].substr(2);
    ++at;
  } else if (at < args.size() && args[at].starts_with("--bytes=")) {
    count = args[at].substr(8);
    ++at;
  }
  if (!count) {
    problem = "only 'head -c BYTES [FILE]' is supported";
    return std::nullopt;
  }
  const auto bytes = parse_u64(*count);
  if (!bytes) {
    problem = "invalid number of bytes: " + quoted(*count);
    return std::nullopt;
  }
  request.bytes = *bytes;
  if (at < args.size() && args[at] == "--") ++at;
  if (at + 1 < args.size()) {
    problem = "only one file is supported";
    return std::nullopt;
  }
  if (at < args.size()) request.file = args[at];
  return request;
}

enum class Copied { kAll, kReadFailed, kWriteFailed };

// Moves up to `left` bytes between two descriptors, at least one of them a
// pipe; answers nothing when splicing is not possible here at all.
std::optional<Copied> splice_copy(int in, int out, std::uint64_t& left, int& error) {
  bool moved_any = false;
  while (left > 0) {
    const ssize_t n = ::splice(in, nullptr, out, nullptr, std::min<std::uint64_t>(left, kBlock), SPLICE_F_MOVE);
    if (n == 0) return Copied::kAll;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EINVAL && !moved_any) return std::nullopt;
      error = errno;
      // splice does not say which side failed; a read error is the likely one
      // unless the output is the closed or full side.
      return (errno == EPIPE || errno == ENOSPC || errno == EFBIG) ? Copied::kWriteFailed : Copied::kReadFailed;
    }
    moved_any = true;
    left -= static_cast<std::uint64_t>(n);
  }
  return Copied::kAll;
}

Copied buffered_copy(int in, int out, std::uint64_t& left, int& error) {
  std::string buffer(kBlock, '\0');
  while (left > 0) {
    const ssize_t n = ::read(in, buffer.data(), std::min<std::uint64_t>(left, buffer.size()));
    if (n == 0) return Copied::kAll;
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return Copied::kReadFailed;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        error = errno;
        return Copied::kWriteFailed;
      }
      done += w;
    }
    left -= static_cast<std::uint64_t>(n);
  }
  return Copied::kAll;
}

}  // namespace

int head_main(const std::vector<std::string>& args, std::ostream& err) {
  std::string problem;
  const auto request = parse_request(args, problem);
  if (!request) {
    err << "head: " << problem << "\n";
    return 1;
  }
  const bool from_stdin = request->file == "-";
  const int in = from_stdin ? STDIN_FILENO : ::open(request->file.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    err << "head: cannot open " << quoted(request->file) << " for reading: " << std::strerror(errno) << "\n";
    return 1;
  }
  ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
  // Wide pipes let each splice move a megabyte instead of 64 KiB.
  ::fcntl(in, F_SETPIPE_SZ, kPipeBytes);
  ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, kPipeBytes);
  std::uint64_t left = request->bytes;
  int error = 0;
  auto copied = splice_copy(in, STDOUT_FILENO, left, error);
  if (!copied) copied = buffered_copy(in, STDOUT_FILENO, left, error);
  if (!from_stdin) ::close(in);
  if (*copied == Copied::kReadFailed) {
    err << "head: error reading " << quoted(from_stdin ? "standard input" : request->file) << ": "
        << std::strerror(error) << "\n";
    return 1;
  }
  if (*copied == Copied::kWriteFailed) {
    err << "head: error writing 'standard output': " << std::strerror(error) << "\n";
    return 1;
  }
  return 0;
}

}  // namespace kiln::standin
