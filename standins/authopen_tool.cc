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
#include <span>
#include <thread>

#include "base/files.h"
#include "base/text.h"
#include "drives/drive.h"
#include "standins/block_disks.h"
#include "standins/chunk_reader.h"
#include "standins/direct_io.h"
#include "standins/disk_name.h"
#include "standins/disk_users.h"
#include "standins/test_loop_drives.h"
#include "standins/udisks_client.h"
#include "standins/volumes.h"

namespace kiln::standin {
namespace {

constexpr std::size_t kChunk = 4 << 20;  // large reads of the disk
// Writes: large enough to keep the disk busy, small enough that the meter
// before us (which counts what enters the pipe) runs at most a pipe and two
// chunks ahead of the medium.
constexpr std::size_t kWriteChunk = 2 << 20;
constexpr int kPipeBytes = 1 << 20;  // the most a pipe may hold without privileges
// udisks learns of a device the kernel made a moment ago from udev.
constexpr auto kUdisksWait = std::chrono::seconds(2);

// The refusals avoid the words the writer reads as a permission problem, so
// they reach the user as "Write failed: …" with the reason.
struct Refusal {
  std::string message;
};

bool has_mounted_volume(const BlockDisk& disk) { return !mounts_of(disk).empty(); }

std::string in_use(const std::string& name, const std::vector<DiskUser>& users) {
  return name + " is in use by " + names_of(users) + "; close it first";
}

// A lock switch is read by the kernel; without this the write would fail
// with "Operation not permitted", which reads as a missing permission.
std::string write_protected(const std::string& name) { return name + " is write-protected (check the lock switch)"; }

std::optional<Refusal> check(const std::string& name, bool writing, const std::optional<DiskName>& parsed,
                             const std::optional<BlockDisk>& disk) {
  if (!parsed) return Refusal{name + " is not a disk name such as /dev/disk4 or /dev/disk4s3"};
  if (!disk) {
    if (disk_seq_exists(parsed->seq)) return Refusal{name + " is not a drive that may be opened here"};
    return Refusal{name + " no longer names a disk; it was removed or replaced. Pick the drive again."};
  }
  if (!disk->removable) return Refusal{name + " is a fixed disk; refusing to open it"};
  if (disk->size_bytes > kMaxDriveBytes) return Refusal{name + " is larger than 1 TB; refusing to open it"};
  if (writing && disk->read_only) return Refusal{write_protected(name)};
  if (has_mounted_volume(*disk)) return Refusal{name + " has a mounted volume; unmount it first"};
  // A reader only needs the bytes to hold still while it reads; a writer
  // must be alone, or what it writes may be written over.
  if (writing) {
    if (const auto users = lasting_users_of(*disk); !users.empty()) return Refusal{in_use(name, users)};
  }
  return std::nullopt;
}

// Answers 0 or the errno of the failed write; `done` counts what was written.
int write_all(int fd, const char* data, std::size_t size, std::uint64_t& done) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    data += n;
    size -= static_cast<std::size_t>(n);
    done += static_cast<std::uint64_t>(n);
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

std::string bytes_text(std::uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

// Writes one chunk: directly when it is whole blocks, else (or when the
// disk refuses) through the page cache, which the final fsync empties.
int write_chunk(int device, std::span<const char> chunk, std::uint64_t& written, bool& direct) {
  if (direct && chunk.size() % kDirectAlign != 0) {
    direct = false;
    set_direct(device, false);
  }
  const std::uint64_t before = written;
  int error = write_all(device, chunk.data(), chunk.size(), written);
  if (error == EINVAL && direct && written == before) {
    direct = false;
    set_direct(device, false);
    error = write_all(device, chunk.data(), chunk.size(), written);
  }
  return error;
}

// Copies standard input onto the disk; with `expected`, exactly that many
// bytes, so an image that ends early (a truncated download, a damaged
// archive) is a failed write and never a short successful one.
int copy_in(int device, const std::string& name, std::optional<std::uint64_t> expected, std::ostream& err,
            std::optional<std::uint64_t> rate) {
  // A wide pipe and a chunk filled while the one before is written keep
  // the source and the disk both busy.
  ::fcntl(STDIN_FILENO, F_SETPIPE_SZ, kPipeBytes);
  bool direct = set_direct(device, true);
  ChunkReader input(STDIN_FILENO, kWriteChunk, expected);
  const auto started = std::chrono::steady_clock::now();
  std::uint64_t written = 0;
  while (true) {
    auto chunk = input.next();
    if (!chunk) {
      err << "reading the image for " << name << " failed after " << bytes_text(written) << ": " << chunk.error()
          << "\n";
      return 1;
    }
    if (chunk->empty()) break;
    if (const int error = write_chunk(device, *chunk, written, direct)) {
      err << "write to " << name << " failed after " << bytes_text(written) << ": " << errno_text(error) << "\n";
      return 1;
    }
    if (rate) std::this_thread::sleep_until(started + std::chrono::duration<double>(double(written) / double(*rate)));
  }
  if (::fsync(device) != 0) {
    err << "flushing " << name << " failed: " << errno_text(errno) << "\n";
    return 1;
  }
  ::ioctl(device, BLKRRPART);  // the kernel's partition nodes follow the new table (where it makes any)
  if (expected && written < *expected) {
    err << "wrote " << written << " of " << bytes_text(*expected) << " to " << name << ": the image ended early\n";
    return 1;
  }
  if (char extra; expected && read_some(STDIN_FILENO, &extra, 1).value_or(0) > 0) {
    err << "the image is longer than " << bytes_text(*expected) << "; only that much was written to " << name << "\n";
    return 1;
  }
  return 0;
}

// Fills `size` bytes from the disk unless it ends first; answers the count.
// A direct read the disk refuses is made again through the page cache.
Result<std::size_t> read_disk(int device, char* data, std::size_t size, bool& direct) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(device, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EINVAL && direct) {
      direct = false;
      set_direct(device, false);
      continue;
    }
    if (n < 0) return fail(errno_text(errno));
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// Streams the disk to standard output; with `expected`, that many bytes,
// and it is an error when the disk ends before them.
int copy_out(int device, const std::string& name, std::optional<std::uint64_t> expected, std::ostream& err) {
  // Every byte must come from the medium, so that a read-back proves what is
  // on it: what the kernel holds of the disk is dropped, and reads are
  // direct, which also spares a copy through the page cache. Where the disk
  // refuses direct reads, buffered reads after the drop prove the same.
  ::fsync(device);
  ::ioctl(device, BLKFLSBUF, 0);
  ::posix_fadvise(device, 0, 0, POSIX_FADV_DONTNEED);
  bool direct = set_direct(device, true);
  ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, kPipeBytes);  // the reader behind us drinks in small sips
  const AlignedBuffer buffer = aligned_buffer(kChunk);
  if (!buffer) {
    err << "read 0 bytes from " << name << ": out of memory\n";
    return 1;
  }
  std::uint64_t done = 0;
  const auto short_read = [&](const std::string& why) {
    err << "read " << done << (expected ? " of " + bytes_text(*expected) : " bytes") << " from " << name << ": " << why
        << "\n";
    return 1;
  };
  while (!expected || done < *expected) {
    const std::size_t wanted = expected ? std::min<std::uint64_t>(kChunk, *expected - done) : kChunk;
    // Direct reads take whole blocks; only what was wanted is passed on.
    const std::size_t asked = direct ? whole_blocks(wanted) : wanted;
    auto got = read_disk(device, buffer.get(), asked, direct);
    if (!got) return short_read(got.error());
    if (*got == 0) return expected ? short_read("the disk ended early") : 0;
    const std::size_t passing = std::min(*got, wanted);
    std::uint64_t passed = 0;
    if (const int error = write_all(STDOUT_FILENO, buffer.get(), passing, passed)) {
      if (error == EPIPE) return 0;  // the reader had all it wanted
      err << "passing on " << name << " failed: " << errno_text(error) << "\n";
      return 1;
    }
    done += passing;
  }
  return 0;
}

std::string busy(const BlockDisk& disk, const std::string& name) {
  const auto users = users_of(disk);
  return has_mounted_volume(disk) ? name + " has a mounted volume; unmount it first"
         : users.empty()          ? name + " is in use by another program; close it first"
                                  : in_use(name, users);
}

// Opens the disk exclusively: O_EXCL fails while anything mounts it or holds
// it so. Through udisks where it answers: it asks polkit, so the person at
// the desktop authorises the open as on macOS, and hands back the
// descriptor. Otherwise directly, which takes root. `reading_too`: a writer
// that must also read (a partition's table).
Result<int> open_disk(const BlockDisk& disk, const std::string& name, bool writing, bool reading_too) {
  const int flags = O_EXCL | O_CLOEXEC;
  const bool root = ::geteuid() == 0;
  if (const auto udisks = UdisksClient::connect()) {
    auto block = udisks->block(disk.dev, kUdisksWait);
    if (block) {
      auto fd = udisks->open_device(block->object, !writing ? "r" : reading_too ? "rw" : "w", flags);
      if (fd) return fd;
      if (fd.error().find(errno_text(EBUSY)) != std::string::npos) return fail(busy(disk, name));
      return fail("could not open " + name + ": " + fd.error());
    }
    if (!root) return fail("could not open " + name + ": " + block.error());
  }
  const int fd = ::open(disk.node.c_str(), (!writing ? O_RDONLY : reading_too ? O_RDWR : O_WRONLY) | flags);
  if (fd >= 0) return fd;
  const int error = errno;
  if (error == EBUSY) return fail(busy(disk, name));
  if ((error == EACCES || error == EPERM) && !root) {
    return fail("could not open " + name + ": " + errno_text(error) + "; opening it as this user " + kNeedsDiskService);
  }
  return fail("could not open " + name + ": " + errno_text(error));
}

struct Request {
  bool writing = false;
  std::optional<std::uint64_t> expected;
  std::string name;
};

// Where the bytes asked for lie on the disk: all of it, or one partition.
struct Span {
  std::uint64_t offset = 0;
  std::optional<std::uint64_t> size;
};

// Read through the descriptor already opened: the user may not open the
// disk's node a second time.
Result<Span> span_of(int device, const BlockDisk& disk, const std::string& name, std::optional<unsigned> partition) {
  if (!partition) return Span{};
  const ReadAt read = [device](std::uint64_t offset, std::size_t length) -> Result<std::string> {
    std::string bytes(length, '\0');
    const ssize_t n = ::pread(device, bytes.data(), length, static_cast<off_t>(offset));
    if (n < 0) return fail(errno_text(errno));
    bytes.resize(static_cast<std::size_t>(n));
    return bytes;
  };
  auto table = read_partition_table(read, disk.size_bytes, disk.sector_size);
  if (!table) return fail("could not read the partition table of " + name + ": " + table.error());
  for (const auto& entry : table->partitions) {
    if (entry.number == *partition) return Span{entry.offset, entry.size};
  }
  return fail(name + " names no partition of " + disk.identifier());
}

std::optional<Request> parse_request(const std::vector<std::string>& args) {
  Request request;
  std::size_t at = 0;
  if (at < args.size() && args[at] == "-w") {
    request.writing = true;
    ++at;
  }
  if (at + 1 < args.size() && args[at] == "--expected-bytes") {
    request.expected = parse_u64(args[at + 1]);
    if (!request.expected || *request.expected == 0) return std::nullopt;
    at += 2;
  }
  if (at + 1 != args.size()) return std::nullopt;
  request.name = args[at];
  return request;
}

}  // namespace

int authopen_main(const std::vector<std::string>& args, std::ostream& err) {
  const auto request = parse_request(args);
  if (!request) {
    err << "usage: authopen [-w] [--expected-bytes N] /dev/disk{N}[s{K}]\n";
    return 1;
  }
  const std::string& name = request->name;
  const bool writing = request->writing;
  const auto parsed = parse_disk_name(name);
  const auto disk = parsed ? find_listed_disk(parsed->seq) : std::nullopt;
  if (const auto refusal = check(name, writing, parsed, disk)) {
    err << refusal->message << "\n";
    return 1;
  }
  run_test_hook_before_open(disk->node);

  const auto opened = open_disk(*disk, name, writing, parsed->partition.has_value());
  if (!opened) {
    err << opened.error() << "\n";
    return 1;
  }
  const int device = *opened;
  const auto refuse = [device, &err](const std::string& message) {
    ::close(device);
    err << message << "\n";
    return 1;
  };
  // The node may have been handed to another medium since it was looked up,
  // or replaced by another node.
  if (!is_whole_disk(device, *disk)) {
    return refuse(name + " no longer names a disk; it was removed or replaced. Pick the drive again.");
  }
  // The lock switch may have moved since the disk was looked up.
  int read_only = 0;
  if (writing && ::ioctl(device, BLKROGET, &read_only) == 0 && read_only) return refuse(write_protected(name));
  // Someone may have opened it while we did.
  if (const auto users = writing ? lasting_users_of(*disk) : std::vector<DiskUser>{}; !users.empty()) {
    return refuse(in_use(name, users));
  }

  auto span = span_of(device, *disk, name, parsed->partition);
  if (!span) return refuse(span.error());
  // A partition is written or read within its bounds, and a write to one
  // says how much it writes.
  if (span->size && writing && (!request->expected || *request->expected > *span->size)) {
    return refuse("a write to " + name + " must name how many bytes it writes, at most " + bytes_text(*span->size));
  }
  const auto expected = span->size && !request->expected ? span->size : request->expected;
  if (span->size && *expected > *span->size) return refuse(name + " holds only " + bytes_text(*span->size));

  ::signal(SIGPIPE, SIG_IGN);  // a reader that stops early is not an error
  if (span->offset != 0 && ::lseek(device, static_cast<off_t>(span->offset), SEEK_SET) < 0) {
    return refuse("could not reach " + name + ": " + errno_text(errno));
  }
  // A test's loop "stick" may be asked to write at a real stick's pace.
  const auto rate = disk->kernel_name.starts_with("loop") ? test_loop_write_rate() : std::nullopt;
  if (!writing) {
    const int status = copy_out(device, name, expected, err);
    ::close(device);
    return status;
  }
  if (const int status = copy_in(device, name, expected, err, rate); status != 0) {
    ::close(device);
    return status;
  }
  // Whoever opened it during the write may have changed it, or may yet.
  if (const auto users = lasting_users_of(*disk); !users.empty()) {
    return refuse(name + " was opened by " + names_of(users) + " while it was written. Close it, then flash again.");
  }
  ::close(device);
  return 0;
}

}  // namespace kiln::standin
