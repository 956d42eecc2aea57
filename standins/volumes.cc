#include "standins/volumes.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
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

// udisks sees a device the kernel made a moment ago once udev has probed it.
constexpr auto kUdisksWait = 5s;
// A FUSE program writes back and lets go of its device a moment after the unmount.
constexpr auto kReleaseWait = 5s;

std::string sysfs_of(dev_t dev) {
  return "/sys/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
}

// Where the bytes of device `dev` lie on `disk`: their offset, or none when
// they are not on it (the disk itself, a kernel partition, or a loop device).
std::optional<std::uint64_t> offset_on(const BlockDisk& disk, std::optional<dev_t> dev) {
  if (!dev) return std::nullopt;
  if (*dev == disk.dev) return 0;
  const std::string sys = sysfs_of(*dev);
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

bool ours(const std::string& mount_point) { return mount_point.starts_with(std::string(kVolumesFolder) + "/"); }

bool is_fuse(const MountEntry& entry) { return entry.fs_type == "fuse" || entry.fs_type.starts_with("fuse."); }

// Runs a helper program; its last line of complaint when it fails.
Status run_helper(const std::vector<std::string>& argv) {
  ProcessOptions options;
  options.err = Output::kCapture;
  options.time_limit = 30s;
  auto done = run(argv, options);
  const std::string name = file_name_of(argv.front());
  if (!done) return fail(name + ": " + done.error());
  if (done->timed_out) return fail(name + " did not finish");
  if (!done->status.success()) {
    const std::string why = last_line(lossy_utf8(done->err));
    return fail(name + ": " + (why.empty() ? done->status.describe() : why));
  }
  return {};
}

Status unmount_directly(const std::string& point, bool force) {
  if (::umount2(point.c_str(), 0) == 0) return {};
  const int error = errno;
  if (force && (::umount2(point.c_str(), MNT_FORCE) == 0 || ::umount2(point.c_str(), MNT_DETACH) == 0)) return {};
  return fail(point + ": " + errno_text(error));
}

Status unmount_one(const DiskMount& mount, bool force, const UdisksClient* udisks) {
  const std::string& point = mount.entry.mount_point;
  const bool root = ::geteuid() == 0;
  // A FUSE mount is its program's, which the caller can see only when it is
  // the caller's own: fusermount releases it.
  if (mount.server != 0 && !root) {
    if (auto released = unmount_fuse(point, force); !released) return fail(point + ": " + released.error());
    return {};
  }
  if (udisks && mount.server == 0 && mount.device) {
    auto block = udisks->block(*mount.device);
    if (block && block->has_filesystem) {
      auto released = udisks->unmount(block->object, force);
      return released ? released : fail(point + ": " + released.error());
    }
    if (!root) return fail(point + ": " + (block ? "udisks sees no file system there" : block.error()));
  }
  if (!root) return fail(point + ": unmounting it " + kNeedsDiskService);
  return unmount_directly(point, force);
}

// Waits until the FUSE programs have ended and the loop devices that clear
// themselves have let go of the disk.
void wait_for_release(const BlockDisk& disk, const std::vector<pid_t>& servers) {
  const auto busy = [&] {
    for (const pid_t pid : servers) {
      if (still_running(pid)) return true;
    }
    for (const auto& loop : loops_on(disk)) {
      if (read_sysfs("/sys/block/" + file_name_of(loop) + "/loop/autoclear") == "1") return true;
    }
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + kReleaseWait;
  while (busy() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
}

// Mounts as root, at our own folder.
Result<std::string> mount_directly(const Volume& volume) {
  const std::string folder = volume.mount_folder();
  std::error_code error;
  fs::create_directories(folder, error);
  if (!error) fs::permissions(folder, fs::perms::owner_all, error);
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

// Mounts through udisks, which picks the folder. Where the kernel made no
// node for the partition, udisks sets a loop device over it first, on the
// disk it opens for us, and clears it again with the unmount.
Result<std::string> mount_through_udisks(const Volume& volume, const UdisksClient& udisks) {
  if (const auto node = partition_node(volume)) {
    const auto dev = block_device_at(*node);
    if (!dev) return fail(*node + " is gone");
    auto block = udisks.block(*dev, kUdisksWait);
    if (!block) return std::move(block).take_error();
    auto with_filesystem = udisks.block_with_filesystem(block->object, kUdisksWait);
    if (!with_filesystem) return std::move(with_filesystem).take_error();
    return udisks.mount(block->object);
  }
  auto disk = udisks.block(volume.disk.dev, kUdisksWait);
  if (!disk) return std::move(disk).take_error();
  auto fd = udisks.open_device(disk->object, "rw", O_CLOEXEC);
  if (!fd) return std::move(fd).take_error();
  auto loop = udisks.loop_setup(*fd, volume.partition.offset, volume.partition.size);
  ::close(*fd);
  if (!loop) return std::move(loop).take_error();
  auto mounted = [&]() -> Result<std::string> {
    if (auto block = udisks.block_with_filesystem(*loop, kUdisksWait); !block) return std::move(block).take_error();
    return udisks.mount(*loop);
  }();
  Status cleared = mounted ? udisks.loop_set_autoclear(*loop) : Status{};
  if (mounted && !cleared) {
    (void)udisks.unmount(*loop, false);
    mounted = std::move(cleared).take_error();
  }
  if (!mounted) (void)udisks.loop_delete(*loop);
  return mounted;
}

}  // namespace

std::vector<DiskMount> disk_mounts() {
  std::vector<DiskMount> found;
  std::map<std::string, std::pair<pid_t, std::vector<dev_t>>> served;  // FUSE mount point → its program
  bool servers_read = false;
  for (auto& entry : current_mounts()) {
    DiskMount mount{std::move(entry), std::nullopt, 0};
    if (!is_fuse(mount.entry)) {
      mount.device = mount.entry.dev;
      found.push_back(std::move(mount));
      continue;
    }
    if (!servers_read) {
      for (const pid_t pid : fuse_servers()) {
        const auto devices = block_devices_held_by(pid);
        for (const auto& point : fuse_mounts_served_by(pid)) served[point] = {pid, devices};
      }
      servers_read = true;
    }
    const auto it = served.find(mount.entry.mount_point);
    if (it != served.end()) mount.server = it->second.first;
    if (it == served.end() || it->second.second.empty()) {
      found.push_back(std::move(mount));
      continue;
    }
    for (const dev_t device : it->second.second) {
      DiskMount one = mount;
      one.device = device;
      found.push_back(std::move(one));
    }
  }
  return found;
}

std::vector<DiskMount> mounts_of(const Volume& volume) {
  std::vector<DiskMount> found;
  for (auto& mount : disk_mounts()) {
    if (offset_on(volume.disk, mount.device) == volume.partition.offset) found.push_back(std::move(mount));
  }
  return found;
}

std::vector<DiskMount> mounts_of(const BlockDisk& disk) {
  std::vector<DiskMount> found;
  for (auto& mount : disk_mounts()) {
    if (offset_on(disk, mount.device)) found.push_back(std::move(mount));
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

bool kernel_has_vfat() {
  const std::string known = read_file("/proc/filesystems").value_or("");
  for (const auto line : lines(known)) {
    const auto words = split_whitespace(line);
    if (!words.empty() && words.back() == "vfat") return true;
  }
  return false;
}

Status mount_fat(const std::string& source, const std::string& folder) {
  const std::string owner = "uid=" + std::to_string(::getuid()) + ",gid=" + std::to_string(::getgid());
  if (::geteuid() == 0) {
    const std::string options = owner + ",fmask=0177,dmask=0077";
    if (::mount(source.c_str(), folder.c_str(), "vfat", MS_NOSUID | MS_NODEV, options.c_str()) == 0) return {};
    if (errno != ENODEV) return fail(errno_text(errno));
  }
  // FUSE, which without allow_other admits only the user who mounted it; the
  // kernel checks the modes given here too.
  return run_helper({kFusefat, "-o", "rw+,default_permissions,umask=0077," + owner, source, folder});
}

Status unmount_fuse(const std::string& folder, bool force) {
  return run_helper({kFusermount, force ? "-uz" : "-u", folder});
}

Result<std::string> mount_volume(const Volume& volume, const UdisksClient* udisks) {
  if (const auto mounted = mounts_of(volume); !mounted.empty()) return mounted.front().entry.mount_point;

  auto sector = disk_reader(volume.disk, Reach::kAskDesktop)(volume.partition.offset, 512);
  if (!sector) return std::move(sector).take_error();
  if (!read_fat_boot_sector(*sector)) return fail("no FAT file system on it");

  const bool root = ::geteuid() == 0;
  Result<std::string> mounted = fail("mounting it " + std::string(kNeedsDiskService));
  if (udisks) {
    mounted = mount_through_udisks(volume, *udisks);
    if (!mounted && !kernel_has_vfat()) {
      // fusefat could stand in, but only root may give it the disk.
      if (!root) {
        std::string why(trim(mounted.error()));
        if (why.ends_with('.')) why.pop_back();
        return fail(why + "; this kernel has no FAT driver (vfat), and fusefat can stand in for it only as root");
      }
      mounted = mount_directly(volume);
    }
  } else if (root) {
    mounted = mount_directly(volume);
  }
  if (!mounted) return mounted;
  const auto seen = mounts_of(volume);
  if (std::none_of(seen.begin(), seen.end(), [&](const auto& m) { return m.entry.mount_point == *mounted; })) {
    return fail("it was reported mounted at " + *mounted + ", but no mount of it is there");
  }
  return mounted;
}

Status unmount(const BlockDisk& disk, const std::vector<DiskMount>& mounts, bool force, const UdisksClient* udisks) {
  Status result;
  std::vector<pid_t> servers;
  std::vector<std::string> done;
  for (const auto& mount : mounts) {
    const std::string& point = mount.entry.mount_point;
    if (std::find(done.begin(), done.end(), point) != done.end()) continue;  // one FUSE mount over several devices
    done.push_back(point);
    if (auto released = unmount_one(mount, force, udisks); !released) {
      if (result) result = std::move(released);
      continue;
    }
    if (mount.server != 0) servers.push_back(mount.server);
  }
  wait_for_release(disk, servers);
  const auto now = disk_mounts();
  const auto mounted_at = [&now](const std::string& point, std::optional<dev_t> device) {
    return std::any_of(now.begin(), now.end(), [&](const auto& m) {
      return m.entry.mount_point == point && (!device || m.device == device);
    });
  };
  for (const auto& mount : mounts) {
    if (result && mounted_at(mount.entry.mount_point, mount.device)) {
      result = fail(mount.entry.mount_point + " is still mounted");
    }
  }
  for (const auto& point : done) {
    if (!ours(point) || mounted_at(point, std::nullopt)) continue;
    std::error_code ignored;
    fs::remove(point, ignored);
    fs::remove(point + kVolumeOwnerSuffix, ignored);
  }
  return result;
}

Status release_disk(const BlockDisk& disk, bool force, const UdisksClient* udisks) {
  if (Status released = unmount(disk, mounts_of(disk), force, udisks); !released) return released;
  // udev probes the disk after a change; its workers are no holders, and
  // what they trigger is done once its queue is empty.
  wait_for_udev();
  if (const auto users = users_of(disk); !users.empty()) return fail("in use by " + names_of(users));
  return {};
}

}  // namespace kiln::standin
