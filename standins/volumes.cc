#include "standins/volumes.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "base/atomic_file.h"
#include "base/files.h"
#include "base/text.h"
#include "platform/process.h"
#include "standins/disk_users.h"
#include "standins/fat_boot_sector.h"
#include "standins/loop_device.h"

namespace kiln::standin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string sysfs_of(dev_t dev) {
  return "/sys/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
}

// Where the bytes of device `dev` lie on `disk`: their offset, or none when
// they are not on it (the disk itself, a kernel partition, or a loop device).
std::optional<std::uint64_t> offset_on(const BlockDisk& disk, dev_t dev) {
  if (dev == disk.dev) return 0;
  const std::string sys = sysfs_of(dev);
  std::error_code error;
  if (const auto start = parse_u64(read_sysfs(sys + "/start").value_or(""))) {
    const auto parent = fs::canonical(sys, error).parent_path();
    if (!error && parent == fs::canonical("/sys/block/" + disk.kernel_name, error)) return *start * 512;
  }
  if (const auto backing = read_sysfs(sys + "/loop/backing_file")) {
    if (block_device_at(*backing) == disk.dev) return parse_u64(read_sysfs(sys + "/loop/offset").value_or("0"));
  }
  return std::nullopt;
}

// The device a mount reads from. FUSE mounts have an anonymous one; ours name
// their real source.
dev_t mounted_device(const MountEntry& entry) {
  if (major(entry.dev) == 0 && entry.source.starts_with("/dev/")) {
    if (const auto dev = block_device_at(entry.source)) return *dev;
  }
  return entry.dev;
}

// The kernel's own node for the partition, where it made one (real disks).
std::optional<std::string> partition_node(const Volume& volume) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/sys/block/" + volume.disk.kernel_name, error)) {
    const std::string sys = entry.path().string();
    if (parse_u64(read_sysfs(sys + "/partition").value_or("")) == volume.partition.number &&
        parse_u64(read_sysfs(sys + "/start").value_or("")).value_or(0) * 512 == volume.partition.offset &&
        parse_u64(read_sysfs(sys + "/size").value_or("")).value_or(0) * 512 == volume.partition.size) {
      return "/dev/" + entry.path().filename().string();
    }
  }
  return std::nullopt;
}

std::string last_line(const std::string& text) {
  const auto all = lines(text);
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if (!trim(*it).empty()) return std::string(trim(*it));
  }
  return "";
}

// Unmounts what the FUSE programs holding the disk serve, and waits for
// them to write back and let go.
void release_fuse_programs(const BlockDisk& disk) {
  std::vector<pid_t> released;
  for (const auto& user : users_of(disk)) {
    if (user.pid == 0 || !serves_fuse(user.pid)) continue;
    for (const auto& point : fuse_mounts_served_by(user.pid)) {
      if (::umount2(point.c_str(), 0) == 0 || ::umount2(point.c_str(), MNT_DETACH) == 0) released.push_back(user.pid);
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  const auto running = [&released] {
    return std::any_of(released.begin(), released.end(),
                       [](pid_t pid) { return fs::exists("/proc/" + std::to_string(pid)); });
  };
  while (running() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
}

bool ours(const std::string& mount_point) { return mount_point.starts_with(std::string(kVolumesFolder) + "/"); }

}  // namespace

Status mount_fat(const std::string& source, const std::string& folder) {
  if (::mount(source.c_str(), folder.c_str(), "vfat", MS_NOSUID | MS_NODEV, nullptr) == 0) return {};
  if (errno != ENODEV) return fail(errno_text(errno));
  // No vfat in this kernel: FUSE. fsname makes the source show in the mount table.
  ProcessOptions options;
  options.err = Output::kCapture;
  options.time_limit = 30s;
  auto done = run({kFusefat, "-o", "rw+,fsname=" + source, source, folder}, options);
  if (!done) return fail("fusefat: " + done.error());
  if (done->timed_out) return fail("fusefat did not finish mounting");
  if (!done->status.success()) {
    const std::string why = last_line(done->err);
    return fail("fusefat: " + (why.empty() ? done->status.describe() : why));
  }
  return {};
}

std::vector<MountEntry> mounts_of(const Volume& volume) {
  std::vector<MountEntry> found;
  for (auto& entry : current_mounts()) {
    if (entry.mount_point == volume.mount_folder() ||
        offset_on(volume.disk, mounted_device(entry)) == volume.partition.offset) {
      found.push_back(std::move(entry));
    }
  }
  return found;
}

std::vector<MountEntry> mounts_of(const BlockDisk& disk) {
  const std::string our_prefix = std::string(kVolumesFolder) + "/" + disk.identifier() + "s";
  std::vector<MountEntry> found;
  for (auto& entry : current_mounts()) {
    if (entry.mount_point.starts_with(our_prefix) || offset_on(disk, mounted_device(entry))) {
      found.push_back(std::move(entry));
    }
  }
  return found;
}

std::vector<std::string> loops_on(const BlockDisk& disk) {
  std::vector<std::string> loops;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/sys/block", error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("loop")) continue;
    const auto backing = read_sysfs(entry.path().string() + "/loop/backing_file");
    if (backing && block_device_at(*backing) == disk.dev) loops.push_back("/dev/" + name);
  }
  return loops;
}

Result<std::string> mount_volume(const Volume& volume) {
  if (const auto mounted = mounts_of(volume); !mounted.empty()) return mounted.front().mount_point;

  auto sector = disk_reader(volume.disk)(volume.partition.offset, 512);
  if (!sector) return std::move(sector).take_error();
  if (!read_fat_boot_sector(*sector)) return fail("no FAT file system on it");

  const std::string folder = volume.mount_folder();
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return fail("create " + folder + ": " + error.message());

  std::optional<LoopDevice> loop;  // held open until the mount has its own hold on it
  auto source = partition_node(volume);
  if (!source) {
    auto attached = LoopDevice::attach(volume.disk.node, volume.partition.offset, volume.partition.size);
    if (!attached) {
      fs::remove(folder, error);
      return std::move(attached).take_error();
    }
    loop.emplace(std::move(*attached));
    source = loop->path();
  }
  if (auto mounted = mount_fat(*source, folder); !mounted) {
    fs::remove(folder, error);
    return std::move(mounted).take_error();
  }
  // Who asked: the sweep of a later start releases the mount once they are gone.
  (void)write_file_atomically(folder + kVolumeOwnerSuffix, std::to_string(::getppid()) + "\n");
  return folder;
}

Status unmount(const BlockDisk& disk, const std::vector<MountEntry>& mounts, bool force) {
  Status result;
  for (const auto& entry : mounts) {
    const char* path = entry.mount_point.c_str();
    if (::umount2(path, 0) == 0) continue;
    const int error = errno;
    if (force && (::umount2(path, MNT_FORCE) == 0 || ::umount2(path, MNT_DETACH) == 0)) continue;
    if (result) result = fail(entry.mount_point + ": " + errno_text(error));
  }
  // A FUSE program lets go of its loop device a moment after the unmount;
  // until then the disk is still in use.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  auto clearing = [&disk] {
    for (const auto& loop : loops_on(disk)) {
      if (read_sysfs("/sys/block/" + file_name_of(loop) + "/loop/autoclear") == "1") return true;
    }
    return false;
  };
  while (clearing() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  for (const auto& entry : mounts) {
    std::error_code ignored;
    if (ours(entry.mount_point)) {
      fs::remove(entry.mount_point, ignored);
      fs::remove(entry.mount_point + kVolumeOwnerSuffix, ignored);
    }
  }
  return result;
}

Status release_disk(const BlockDisk& disk, bool force) {
  Status released = unmount(disk, mounts_of(disk), force);
  if (!released) return released;
  if (force) release_fuse_programs(disk);
  // Asked every few seconds during a write, so it answers at once.
  if (const auto users = users_of(disk); !users.empty()) return fail("in use by " + names_of(users));
  return {};
}

}  // namespace kiln::standin
