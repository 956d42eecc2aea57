/*
 * Implements the attach and detach verbs for raw FAT image files. attach checks the mount point
 * and the image's boot sector, then mounts the image either through fusefat (as a user) or through
 * a loop device (as root), and confirms the mount with served_mount_at. detach accepts only such
 * mounts, unmounts, then polls until fusefat's process ends or the loop device loses its backing
 * file, so writes have reached the image. Each verb prints one line on success or one reason on
 * failure and returns the exit status.
 */
#include "standins/hdiutil_tool.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "base/files.h"
#include "standins/block_disks.h"
#include "standins/disk_users.h"
#include "standins/fat_boot_sector.h"
#include "standins/loop_device.h"
#include "standins/mounts.h"
#include "standins/volumes.h"

namespace kiln::standin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Status for every failure other than a busy volume or bad usage.
constexpr int kFailed = 1;
constexpr int kBusy = 16;         // EBUSY, as hdiutil answers for a volume in use
constexpr int kUsageStatus = 64;  // EX_USAGE
constexpr const char* kUsage =
    "usage: hdiutil attach [-imagekey diskimage-class=CRawDiskImage] [-nobrowse] [-noverify] -mountpoint <folder> "
    "<image>\n"
    "       hdiutil detach [-force] <mount point>\n";
// fusefat writes back and lets go of its device a moment after the unmount.
constexpr auto kReleaseWait = 10s;

int usage(std::ostream& err) {
  err << kUsage;
  return kUsageStatus;
}

// Finds the mount now visible at `folder`. The folder must already be canonical, since it is
// compared with mount entries as a string.
std::optional<DiskMount> served_mount_at(const std::string& folder) {
  std::optional<DiskMount> found;
  // The last entry for a folder is the mount on top, the one seen there.
  for (auto& mount : disk_mounts()) {
    if (mount.entry.mount_point == folder) found = std::move(mount);
  }
  return found;
}

// Reads the image's first 512 bytes and fails on anything but a regular file; a shorter file
// counts as holding no file system. O_NONBLOCK keeps the open from waiting when the path names a
// FIFO, and the descriptor is closed on every path once it is open.
Result<std::string> first_sector(const std::string& image) {
  const int fd = ::open(image.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(image + ": " + errno_text(errno));
  struct stat info;
  std::string sector(512, '\0');
  Result<std::string> result = fail(image + ": not a regular file");
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    const ssize_t n = ::pread(fd, sector.data(), sector.size(), 0);
    result = n == static_cast<ssize_t>(sector.size()) ? Result<std::string>(sector) : fail("no mountable file systems");
  }
  ::close(fd);
  return result;
}

// The verb is still at index 0, so parsing starts at 1. Options may come in any order, but only
// one image name is taken; anything else gives usage status 64.
int attach(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::optional<std::string> mount_point, image;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-nobrowse" || arg == "-noverify") continue;  // nothing here browses or checksums raw images
    if (arg == "-imagekey" && i + 1 < args.size()) {
      if (args[++i] != "diskimage-class=CRawDiskImage") return usage(err);
    } else if (arg == "-mountpoint" && i + 1 < args.size()) {
      mount_point = args[++i];
    } else if (!arg.starts_with('-') && !image) {
      image = arg;
    } else {
      return usage(err);
    }
  }
  if (!mount_point || !image) return usage(err);

  const auto failed = [&err](const std::string& why) {
    err << "hdiutil: attach failed - " << why << "\n";
    return kFailed;
  };
  std::error_code error;
  // canonical fails for a missing path, which gives "No such file or directory", and makes the
  // folder comparable with mount entries.
  const std::string folder = fs::canonical(*mount_point, error).string();
  if (error) return failed(*mount_point + ": " + error.message());
  if (!fs::is_directory(folder)) return failed(*mount_point + ": not a folder");
  if (served_mount_at(folder)) return failed(*mount_point + " is already a mount point");
  auto sector = first_sector(*image);
  if (!sector) return failed(sector.error());
  // Checked before anything is mounted, so a non-FAT image never reaches fusefat or a loop device.
  if (!read_fat_boot_sector(*sector)) return failed("no mountable file systems");

  // Whether the caller is root chooses the whole path: fusefat below, a loop device after.
  if (::geteuid() != 0) {
    // The caller's own image takes no privilege: FUSE mounts it where asked,
    // for the caller alone.
    // fusefat reads the image from the folder it moves to, the root.
    const std::string source = fs::absolute(*image, error).string();
    if (error) return failed(*image + ": " + error.message());
    if (auto mounted = mount_fat(source, folder); !mounted) return failed(mounted.error());
    // The mount list must confirm mount_fat's answer, with a fusefat process serving the folder.
    const auto mounted = served_mount_at(folder);
    if (!mounted || mounted->entry.fs_type != "fuse.fusefat" || mounted->server == 0) {
      return failed("fusefat reported " + *mount_point + " mounted, but it is not");
    }
    // Success line: the image and the folder, separated by two tabs.
    out << *image << "\t\t" << folder << "\n";
    return 0;
  }
  const auto size = fs::file_size(*image, error);
  if (error) return failed(*image + ": " + error.message());
  // Binds the whole file, from offset 0 for its full size.
  auto loop = LoopDevice::attach(*image, 0, size);
  if (!loop) return failed(loop.error());
  if (auto mounted = mount_fat(loop->path(), folder); !mounted) return failed(mounted.error());
  const auto mounted = served_mount_at(folder);
  // The mount on the folder must be the loop device just made, not some other volume.
  if (!mounted || mounted->device != block_device_at(loop->path())) {
    return failed(*mount_point + " was reported mounted, but " + loop->path() + " is not mounted there");
  }
  out << loop->path() << "\t\t" << folder << "\n";
  return 0;
}

// "/sys/block/loop7" for a mount served by /dev/loop7.
std::optional<std::string> loop_of(const DiskMount& mount) {
  // A mount with no device number has no loop device. /sys/dev/block/MAJOR:MINOR resolves to the
  // device's sysfs directory, whose name starts with "loop" only for loop devices.
  if (!mount.device) return std::nullopt;
  const std::string sys =
      "/sys/dev/block/" + std::to_string(major(*mount.device)) + ":" + std::to_string(minor(*mount.device));
  std::error_code error;
  const auto resolved = fs::canonical(sys, error);
  if (error || !resolved.filename().string().starts_with("loop")) return std::nullopt;
  return "/sys/block/" + resolved.filename().string();
}

// True while the loop device still exposes a backing file, that is, while it holds the image.
bool loop_bound(const std::string& sys) { return read_sysfs(sys + "/loop/backing_file").has_value(); }

// Takes -force and one mount point in any order; anything else gives usage status 64.
int detach(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  bool force = false;
  std::optional<std::string> mount_point;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "-force") {
      force = true;
    } else if (!args[i].starts_with('-') && !mount_point) {
      mount_point = args[i];
    } else {
      return usage(err);
    }
  }
  if (!mount_point) return usage(err);

  const auto failed = [&err](const std::string& why) {
    err << "hdiutil: detach failed - " << why << "\n";
    return kFailed;
  };
  std::error_code error;
  const std::string folder = fs::canonical(*mount_point, error).string();
  if (error) return failed(*mount_point + ": " + error.message());
  const auto mounted = served_mount_at(folder);
  if (!mounted) return failed(*mount_point + " is not mounted");
  // Being root decides both which mounts are accepted and how they are unmounted, the same split
  // attach makes.
  const bool fuse_image = ::geteuid() != 0;
  // Only what attach made: as a user, a fusefat volume of the caller's own;
  // as root, a volume served by one of its self-clearing loop devices.
  const auto loop = loop_of(*mounted);
  // A mount outside these rules is refused before any unmount, for example / in the tests.
  if (fuse_image ? mounted->entry.fs_type != "fuse.fusefat" || mounted->server == 0
                 : !loop || read_sysfs(*loop + "/loop/autoclear") != "1") {
    return failed(*mount_point + " is not an attached disk image");
  }
  // For root, -force uses MNT_DETACH: the folder is unmounted at once and the device is released
  // when its last open file closes.
  Status unmounted = fuse_image ? unmount_fuse(folder, force) : Status{};
  if (!fuse_image && ::umount2(folder.c_str(), force ? MNT_DETACH : 0) != 0) unmounted = fail(errno_text(errno));
  if (!unmounted) {
    // A busy volume is recognised by the EBUSY text in the error message and gets exit status 16.
    if (unmounted.error().find(errno_text(EBUSY)) != std::string::npos) {
      err << "hdiutil: couldn't unmount \"" << *mount_point << "\" - Resource busy\n";
      return kBusy;
    }
    return failed(*mount_point + ": " + unmounted.error());
  }
  // The image is held while fusefat is still running or the loop device is still bound; release is
  // polled every 20 ms for up to kReleaseWait.
  const auto holding = [&] { return fuse_image ? still_running(mounted->server) : loop_bound(*loop); };
  const auto deadline = std::chrono::steady_clock::now() + kReleaseWait;
  while (holding() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  // A mount still at the folder after the wait means the unmount did not take effect.
  if (served_mount_at(folder)) return failed(*mount_point + " is still mounted");
  if (holding()) {
    // Lazily unmounted: the image is let go when its last user closes it.
    if (force) {
      err << "hdiutil: " << *mount_point << " detached; the image is released when its last user closes it\n";
      return 0;
    }
    return failed(*mount_point + " was unmounted but " + (fuse_image ? "fusefat" : "its loop device") +
                  " still holds the image");
  }
  // Reached only once the image has been released, so every write is in it.
  out << "\"" << *mount_point << "\" ejected.\n";
  return 0;
}

}  // namespace

// Dispatches on the first argument and passes `args` whole, so each verb skips index 0. An empty
// or unknown verb gives usage status 64.
int hdiutil_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (!args.empty() && args.front() == "attach") return attach(args, out, err);
  if (!args.empty() && args.front() == "detach") return detach(args, out, err);
  return usage(err);
}

}  // namespace kiln::standin
