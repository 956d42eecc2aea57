/*
 * Finds what holds a disk by walking sysfs and /proc. kernel_users_of gathers device numbers from
 * the disk, its partitions, the devices stacked on them (holders) and loop devices backed by any
 * of those. users_of then checks each process's open descriptors against those numbers, skipping
 * udev's workers, and appends the kernel users. lasting_users_of looks again over about a second
 * so that brief openers drop out. The FUSE helpers read a process's fd links, stat line and
 * command line to tell which mounts it serves.
 */
#include "standins/disk_users.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "base/files.h"
#include "base/text.h"
#include "standins/mounts.h"
#include "standins/printable.h"

namespace kiln::standin {
namespace {

namespace fs = std::filesystem;

// An unreadable dev file becomes "", which yields no number.
std::optional<dev_t> dev_of(const fs::path& sys) { return parse_dev(read_sysfs(sys.string() + "/dev").value_or("")); }

std::vector<fs::path> subfolders(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code error;
  // The error_code form makes a missing folder give an empty list instead of throwing.
  for (const auto& entry : fs::directory_iterator(folder, error)) found.push_back(entry.path());
  return found;
}

// The disk and its partitions, as sysfs folders.
std::vector<fs::path> disk_and_partitions(const BlockDisk& disk) {
  const fs::path sys = fs::path(kSysBlock) / disk.kernel_name;
  std::vector<fs::path> found{sys};
  for (const auto& entry : subfolders(sys)) {
    // Only a partition's folder has a "partition" file; the disk folder's other subfolders are
    // skipped.
    if (read_sysfs((entry / "partition").string())) found.push_back(entry);
  }
  return found;
}

// The kernel's users: device-mapper and md devices stacked on the disk, and
// loop devices reading it, each with the device numbers its own users would hold.
struct KernelUsers {
  std::set<dev_t> devices;
  std::vector<DiskUser> users;
};

KernelUsers kernel_users_of(const BlockDisk& disk) {
  KernelUsers found;
  // reached grows while it is walked, so an index is used: push_back would invalidate a
  // range-for's iterators.
  std::vector<fs::path> reached = disk_and_partitions(disk);
  for (std::size_t i = 0; i < reached.size(); ++i) {
    if (const auto dev = dev_of(reached[i])) found.devices.insert(*dev);
    for (const auto& holder : subfolders(reached[i] / "holders")) {
      found.users.push_back({holder.filename().string(), 0});
      // Queuing the holder's folder makes its own device number and holders get collected in turn.
      reached.push_back(fs::path(kSysBlock) / holder.filename());
    }
    // A loop device over what was reached so far; the loop over a loop too.
    if (i + 1 == reached.size()) {
      for (const auto& loop : subfolders(kSysBlock)) {
        if (!loop.filename().string().starts_with("loop")) continue;
        const auto loop_dev = dev_of(loop);
        // A loop already reached is skipped; this prevents duplicates and stops the rescans.
        if (!loop_dev || found.devices.contains(*loop_dev)) continue;
        const auto backing = read_sysfs((loop / "loop/backing_file").string());
        const auto backing_dev = backing ? block_device_at(*backing) : std::nullopt;
        // A loop counts only when its backing file resolves to one of the devices reached so far.
        if (!backing_dev || !found.devices.contains(*backing_dev)) continue;
        found.users.push_back({"loop device /dev/" + loop.filename().string(), 0});
        reached.push_back(loop);
      }
    }
  }
  return found;
}

// Without following the link into the file's own file system, which a
// stopped FUSE program would never answer.
std::optional<dev_t> block_device_open_at(const std::string& fd_link) {
  struct statx info;
  if (::statx(AT_FDCWD, fd_link.c_str(), AT_STATX_DONT_SYNC, STATX_TYPE, &info) != 0) return std::nullopt;
  // Pipes, sockets and plain files are dropped; only a block device's rdev is a disk number.
  if (!S_ISBLK(info.stx_mode)) return std::nullopt;
  return makedev(info.stx_rdev_major, info.stx_rdev_minor);
}

bool holds_any(pid_t pid, const std::set<dev_t>& devices) {
  const auto held = block_devices_held_by(pid);
  return std::any_of(held.begin(), held.end(), [&devices](dev_t dev) { return devices.contains(dev); });
}

// udev's workers are forks of systemd-udevd, run as root; a program cannot
// take their name without being that program.
bool is_udev(pid_t pid) {
  std::error_code error;
  // A failed readlink (for example, another user's process without root) sets error and makes the
  // process count as not udev.
  const auto program = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  struct stat info;
  return !error && program.filename() == "systemd-udevd" &&
         ::stat(("/proc/" + std::to_string(pid)).c_str(), &info) == 0 && info.st_uid == 0;
}

std::vector<pid_t> processes() {
  std::vector<pid_t> found;
  const pid_t self = ::getpid();
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    // Entries of /proc that do not parse as numbers are not processes and are skipped.
    const auto pid = parse_u64(entry.path().filename().string());
    if (pid && static_cast<pid_t>(*pid) != self) found.push_back(static_cast<pid_t>(*pid));
  }
  return found;
}

std::string program_name(pid_t pid) {
  const std::string comm = read_file("/proc/" + std::to_string(pid) + "/comm").value_or("");
  const auto name = trim(comm);
  // An empty or unreadable comm yields "a program".
  return name.empty() ? "a program" : printable(name);
}

std::vector<std::string> command_line(pid_t pid) {
  std::vector<std::string> args;
  const std::string text = read_file("/proc/" + std::to_string(pid) + "/cmdline").value_or("");
  std::size_t start = 0;
  // Arguments are separated by NULs, and the trailing NUL ends the loop. For example, "a\0b\0"
  // gives start 0→2→4 and {"a","b"}, with no empty last argument.
  while (start < text.size()) {
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    args.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

std::string without_trailing_slash(const fs::path& path) {
  std::string text = path.string();
  while (text.size() > 1 && text.ends_with("/")) text.pop_back();
  return text;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

std::vector<DiskUser> users_of(const BlockDisk& disk) {
  KernelUsers kernel = kernel_users_of(disk);
  std::vector<DiskUser> users;
  // Process users come first, with the kernel's stacked and loop devices after them.
  for (const pid_t pid : processes()) {
    if (holds_any(pid, kernel.devices) && !is_udev(pid)) {
      users.push_back({program_name(pid) + " (PID " + std::to_string(pid) + ")", pid});
    }
  }
  users.insert(users.end(), kernel.users.begin(), kernel.users.end());
  return users;
}

void wait_for_udev() {
  // udev keeps this file while events wait or are being handled.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  // Returns when the queue file is gone or after three seconds, whichever is first.
  while (fs::exists("/run/udev/queue") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::vector<DiskUser> lasting_users_of(const BlockDisk& disk) {
  wait_for_udev();
  auto users = users_of(disk);
  // Up to ten more looks, 100 ms apart, stopping at the first empty result. What the last look
  // found is returned.
  for (int look = 0; look < 10 && !users.empty(); ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    users = users_of(disk);
  }
  return users;
}

std::string names_of(const std::vector<DiskUser>& users) {
  std::string text;
  for (std::size_t i = 0; i < users.size(); ++i) {
    // Three names give "a, b and c"; two give "a and b"; one is alone.
    if (i > 0) text += i + 1 == users.size() ? " and " : ", ";
    text += users[i].name;
  }
  return text;
}

bool serves_fuse(pid_t pid) {
  std::error_code error;
  // A process whose fd folder cannot be read counts as not serving FUSE.
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    if (fs::read_symlink(fd.path(), error) == "/dev/fuse") return true;
  }
  return false;
}

std::vector<pid_t> fuse_servers() {
  std::vector<pid_t> found;
  for (const pid_t pid : processes()) {
    if (serves_fuse(pid)) found.push_back(pid);
  }
  return found;
}

bool still_running(pid_t pid) {
  const auto stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return false;
  // "1234 (name) S …": the state follows the name, which may hold anything.
  const auto end = stat->rfind(')');
  // The state is two characters after the last ')', because the name may itself hold ')'. A zombie
  // ('Z') or a missing stat file counts as not running.
  return end != std::string::npos && end + 2 < stat->size() && (*stat)[end + 2] != 'Z';
}

std::vector<dev_t> block_devices_held_by(pid_t pid) {
  std::vector<dev_t> held;
  std::error_code error;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    if (const auto dev = block_device_open_at(fd.path().string())) held.push_back(*dev);
  }
  return held;
}

std::vector<std::string> fuse_mounts_served_by(pid_t pid) {
  const auto args = command_line(pid);
  std::error_code error;
  // On failure cwd stays empty, and relative arguments are then matched only by the ending rule
  // below.
  const fs::path cwd = fs::read_symlink("/proc/" + std::to_string(pid) + "/cwd", error);
  std::vector<std::string> fuse_points;
  for (const auto& mount : current_mounts()) {
    if (mount.fs_type.starts_with("fuse")) fuse_points.push_back(mount.mount_point);
  }
  std::vector<std::string> found;
  const auto add = [&found](const std::string& point) {
    // add keeps the first of any duplicate, so a mount named twice is listed once.
    if (std::find(found.begin(), found.end(), point) == found.end()) found.push_back(point);
  };
  // Index 0 is the program itself. Options, and the value following -o, are never mount points.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i].empty() || args[i].starts_with("-") || args[i - 1] == "-o") continue;
    // Normalising and trimming the slash makes "./mnt/x/" match a mount listed as "mnt/x" after
    // joining with cwd.
    const std::string arg = without_trailing_slash(fs::path(args[i]).lexically_normal());
    // An absolute argument counts only on an exact match and never falls through to the rules
    // below.
    if (fs::path(arg).is_absolute()) {
      if (contains(fuse_points, arg)) add(arg);
      continue;
    }
    if (const std::string in_cwd = without_trailing_slash((cwd / arg).lexically_normal()); contains(fuse_points, in_cwd)) {
      add(in_cwd);
      continue;
    }
    // A program that went to the background has left the folder it was
    // started in: a relative mount point then counts only when one mount ends in it.
    std::vector<std::string> ending;
    for (const auto& point : fuse_points) {
      // The leading "/" keeps "b" from matching "/mnt/ab". For example, "stick" matches
      // "/home/u/stick" only.
      if (point.ends_with("/" + arg)) ending.push_back(point);
    }
    // Two or more endings are ambiguous, and then none is taken.
    if (ending.size() == 1) add(ending.front());
  }
  return found;
}

}  // namespace kiln::standin
