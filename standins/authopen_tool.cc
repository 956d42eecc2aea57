#include "standins/authopen_tool.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

#include "base/files.h"
#include "drives/drive.h"
#include "platform/process.h"
#include "platform/tools.h"
#include "standins/block_disks.h"
#include "standins/disk_name.h"
#include "standins/test_loop_drives.h"
#include "standins/volumes.h"

namespace kiln::standin {
namespace {

constexpr std::size_t kChunk = 4 << 20;  // large reads of the disk
constexpr int kPipeBytes = 1 << 20;       // the most a pipe may hold without privileges
constexpr const char* kPkexec = "/usr/bin/pkexec";
// pkexec's exit statuses when the user dismissed the dialog, or was refused.
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorized = 127;

// The refusals avoid the words the writer reads as a permission problem, so
// they reach the user as "Write failed: …" with the reason.
struct Refusal {
  std::string message;
};

// Anything of the disk's mounted, or a loop device reading it (a FUSE mount keeps one).
bool has_volume_in_use(const BlockDisk& disk) { return !mounts_of(disk).empty() || !loops_on(disk).empty(); }

// A lock switch is read by the kernel; without this the write would fail
// with "Operation not permitted", which reads as a missing permission.
std::string write_protected(const std::string& name) {
  return name + " is write-protected (check the lock switch)";
}

std::optional<Refusal> check(const std::string& name, bool writing, const std::optional<DiskName>& parsed,
                             const std::optional<BlockDisk>& disk) {
  if (!parsed || parsed->partition) return Refusal{name + " is not a whole-disk name such as /dev/disk4"};
  if (!disk) {
    if (disk_seq_exists(parsed->seq)) return Refusal{name + " is not a drive that may be opened here"};
    return Refusal{name + " no longer names a disk; it was removed or replaced. Pick the drive again."};
  }
  if (!disk->removable) return Refusal{name + " is a fixed disk; refusing to open it"};
  if (disk->size_bytes > kMaxDriveBytes) return Refusal{name + " is larger than 1 TB; refusing to open it"};
  if (writing && disk->read_only) return Refusal{write_protected(name)};
  if (has_volume_in_use(*disk)) return Refusal{name + " has a mounted volume; unmount it first"};
  return std::nullopt;
}

// Answers 0 or the errno of the failed write.
int write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

// One read: what is there now, up to `size`; 0 at the end of the input.
Result<std::size_t> read_some(int fd, char* data, std::size_t size) {
  while (true) {
    const ssize_t n = ::read(fd, data, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fail(errno_text(errno));
  }
}

// Fills the buffer from `fd` unless the input ends first; answers the count.
Result<std::size_t> read_full(int fd, char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno_text(errno));
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

int copy_in(int device, const std::string& name, std::ostream& err, std::optional<std::uint64_t> rate) {
  // A wide pipe lets the image source run ahead while a write is in the
  // kernel; each write then takes what one read brings, up to a megabyte.
  ::fcntl(STDIN_FILENO, F_SETPIPE_SZ, kPipeBytes);
  std::string buffer(kPipeBytes, '\0');
  const auto started = std::chrono::steady_clock::now();
  std::uint64_t written = 0;
  while (true) {
    auto got = read_some(STDIN_FILENO, buffer.data(), buffer.size());
    if (!got) {
      err << "reading the image for " << name << " failed: " << got.error() << "\n";
      return 1;
    }
    if (*got == 0) break;
    if (const int error = write_all(device, buffer.data(), *got)) {
      err << "write to " << name << " failed: " << errno_text(error) << "\n";
      return 1;
    }
    written += *got;
    if (rate) std::this_thread::sleep_until(started + std::chrono::duration<double>(double(written) / double(*rate)));
  }
  if (::fsync(device) != 0) {
    err << "flushing " << name << " failed: " << errno_text(errno) << "\n";
    return 1;
  }
  ::ioctl(device, BLKRRPART);  // the kernel's partition nodes follow the new table (where it makes any)
  return 0;
}

int copy_out(int device, const std::string& name, std::ostream& err) {
  // Drop what the kernel still holds of the disk, so every byte comes from
  // the medium and a read-back proves what is on it.
  ::fsync(device);
  ::ioctl(device, BLKFLSBUF, 0);
  ::posix_fadvise(device, 0, 0, POSIX_FADV_DONTNEED);
  ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, kPipeBytes);  // the reader behind us drinks in small sips
  std::string buffer(kChunk, '\0');
  while (true) {
    auto got = read_full(device, buffer.data(), buffer.size());
    if (!got) {
      err << "read from " << name << " failed: " << got.error() << "\n";
      return 1;
    }
    if (*got == 0) return 0;
    if (const int error = write_all(STDOUT_FILENO, buffer.data(), *got)) {
      if (error == EPIPE) return 0;  // the reader had all it wanted
      err << "passing on " << name << " failed: " << errno_text(error) << "\n";
      return 1;
    }
  }
}

// Runs this same request again as root through polkit, passing our standard
// streams through, and words its refusals as the writer expects.
int ask_through_polkit(const std::vector<std::string>& args, const std::string& name, const std::string& reason,
                       std::ostream& err) {
  if (::access(kPkexec, X_OK) != 0) {
    err << "not authorized to open " << name << " (" << reason << ") and pkexec is not installed to ask\n";
    return 1;
  }
  // pkexec clears the environment, so the test's loop drives stay out of
  // reach of a root authopen.
  std::vector<std::string> argv = {kPkexec, join_path(executable_dir(), "kiln-standin"), "authopen"};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessOptions options;
  options.inherit_input = true;
  options.out = Output::kInherit;
  options.err = Output::kInherit;
  auto done = run(argv, options);
  if (!done) {
    err << "not authorized to open " << name << ": could not run pkexec: " << done.error() << "\n";
    return 1;
  }
  if (done->status.exited && done->status.code == kPkexecDismissed) {
    err << "The request to open " << name << " was cancelled (-60006)\n";
    return 1;
  }
  if (done->status.exited && done->status.code == kPkexecNotAuthorized) {
    err << "not authorized to open " << name << "\n";
    return 1;
  }
  return done->status.success() ? 0 : 1;
}

}  // namespace

int authopen_main(const std::vector<std::string>& args, std::ostream& err) {
  const bool writing = args.size() == 2 && args[0] == "-w";
  if (!writing && args.size() != 1) {
    err << "usage: authopen [-w] /dev/disk{N}\n";
    return 1;
  }
  const std::string& name = args.back();
  const auto parsed = parse_disk_name(name);
  const auto disk = parsed ? find_listed_disk(parsed->seq) : std::nullopt;
  if (const auto refusal = check(name, writing, parsed, disk)) {
    err << refusal->message << "\n";
    return 1;
  }

  // O_EXCL on a block device fails while anything (a mount, another
  // program) holds it.
  const int flags = (writing ? O_WRONLY : O_RDONLY) | O_EXCL | O_CLOEXEC;
  const int device = ::open(disk->node.c_str(), flags);
  if (device < 0) {
    const int error = errno;
    if ((error == EACCES || error == EPERM) && ::geteuid() != 0) {
      return ask_through_polkit(args, name, errno_text(error), err);
    }
    if (error == EBUSY) {
      err << name
          << (has_volume_in_use(*disk) ? " has a mounted volume; unmount it first\n"
                                       : " is in use by another program; close it first\n");
    } else {
      err << "could not open " << name << ": " << errno_text(error) << "\n";
    }
    return 1;
  }
  // The node may have been handed to another medium since it was looked up.
  std::uint64_t seq = 0;
  if (::ioctl(device, BLKGETDISKSEQ, &seq) != 0 || seq != disk->seq) {
    ::close(device);
    err << name << " no longer names a disk; it was removed or replaced. Pick the drive again.\n";
    return 1;
  }
  // The lock switch may have moved since the disk was looked up.
  int read_only = 0;
  if (writing && ::ioctl(device, BLKROGET, &read_only) == 0 && read_only) {
    ::close(device);
    err << write_protected(name) << "\n";
    return 1;
  }
  ::signal(SIGPIPE, SIG_IGN);  // a reader that stops early is not an error
  // A test's loop "stick" may be asked to write at a real stick's pace.
  const auto rate = disk->kernel_name.starts_with("loop") ? test_loop_write_rate() : std::nullopt;
  const int status = writing ? copy_in(device, name, err, rate) : copy_out(device, name, err);
  ::close(device);
  return status;
}

}  // namespace kiln::standin
