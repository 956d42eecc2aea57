#include "standins/block_disks.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>

#include "base/files.h"
#include "base/text.h"
#include "standins/test_loop_drives.h"
#include "standins/udisks_client.h"

namespace kiln::standin {
namespace {

namespace fs = std::filesystem;

// Compares device and inode, so two different paths to one file match; false when either stat
// fails.
bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A test stick is a loop device over a plain file: a loop over a real disk
// must never pass for one.
bool is_plain_file(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string media_name_of(const std::string& sys) {
  // SCSI and USB disks name vendor and model; MMC cards carry one name. A
  // vendor alone is a number (virtio's), not a name.
  const std::string model = read_sysfs(sys + "/device/model").value_or("");
  if (!model.empty()) {
    const std::string vendor = read_sysfs(sys + "/device/vendor").value_or("");
    return vendor.empty() ? model : vendor + " " + model;
  }
  // With no model, the MMC card's own name, or an empty string when neither file exists.
  return read_sysfs(sys + "/device/name").value_or("");
}

// The disk behind <sys_block>/<name>, when the stand-ins show it.
std::optional<BlockDisk> shown_disk(const std::string& sys_block, const std::string& name,
                                    const std::vector<TestLoopDrive>& loops) {
  const std::string sys = sys_block + "/" + name;
  BlockDisk disk;
  disk.kernel_name = name;
  disk.node = "/dev/" + name;
  // A missing or non-numeric diskseq, size or dev drops the entry just as a size of 0 does.
  const auto seq = parse_u64(read_sysfs(sys + "/diskseq").value_or(""));
  const auto sectors = parse_u64(read_sysfs(sys + "/size").value_or(""));
  const auto dev = parse_dev(read_sysfs(sys + "/dev").value_or(""));
  if (!seq || !sectors || !dev || *sectors == 0) return std::nullopt;  // no medium
  disk.seq = *seq;
  disk.dev = *dev;
  // For example, size 60000000 gives 30720000000 bytes.
  disk.size_bytes = *sectors * 512;  // sysfs counts 512-byte units whatever the device's sector
  disk.sector_size =
      static_cast<unsigned>(parse_u64(read_sysfs(sys + "/queue/logical_block_size").value_or("")).value_or(512));
  // Only an exact "1" after trimming counts; a missing file reads as writable.
  disk.read_only = read_sysfs(sys + "/ro").value_or("0") == "1";

  // A loop is shown only when its backing file is the same file as a test drive's plain backing
  // file; the first such drive gives the media name and protocol, and the disk is then removable
  // and external.
  if (name.starts_with("loop")) {
    const auto backing = read_sysfs(sys + "/loop/backing_file");
    if (!backing) return std::nullopt;
    for (const auto& loop : loops) {
      if (!is_plain_file(loop.backing_file) || !same_file(*backing, loop.backing_file)) continue;
      disk.media_name = file_name_of(loop.backing_file);
      disk.protocol = loop.sd ? "Secure Digital" : "USB";
      disk.removable = disk.external = true;
      return disk;
    }
    return std::nullopt;
  }
  // Hardware only: loop, RAM, zram, device-mapper and md disks have no device behind them.
  std::error_code error;
  // On failure canonical leaves the path empty, which matches no transport and classifies as SCSI.
  if (!fs::exists(sys + "/device", error)) return std::nullopt;
  const std::string path = fs::canonical(sys, error).string();
  const auto traits = classify_disk(path, read_sysfs(sys + "/removable").value_or("0") == "1",
                                    read_sysfs(sys + "/queue/rotational").value_or("0") == "1",
                                    read_sysfs(sys + "/device/type").value_or(""));
  disk.media_name = media_name_of(sys);
  disk.protocol = traits.protocol;
  disk.removable = traits.removable;
  disk.external = traits.external;
  return disk;
}

}  // namespace

// Checks run in order and the first substring found decides; the kernel's removable flag then
// makes any disk removable and external, so a SATA disk with the flag set comes out SATA, true,
// true.
DiskTraits classify_disk(std::string_view sysfs_path, bool removable_flag, bool rotational,
                         std::string_view mmc_type) {
  auto under = [&](std::string_view part) { return sysfs_path.find(part) != std::string_view::npos; };
  DiskTraits traits;
  if (under("/usb")) {
    // A USB disk is always external, but removable only when it does not spin, unless the kernel's
    // flag says so.
    traits = {"USB", !rotational, true};
  } else if (under("/mmc")) {
    // An SD card can be pulled; soldered eMMC cannot.
    traits = mmc_type == "SD" ? DiskTraits{"Secure Digital", true, true} : DiskTraits{"eMMC", false, false};
  } else if (under("/nvme")) {
    traits = {"PCI-Express", false, false};
  } else if (under("/ata")) {
    traits = {"SATA", false, false};
  } else if (under("/virtio")) {
    traits = {"VirtIO", false, false};
  } else {
    traits = {"SCSI", false, false};
  }
  if (removable_flag) traits.removable = traits.external = true;
  return traits;
}

std::vector<BlockDisk> listed_disks(const std::string& sys_block) {
  const auto loops = test_loop_drives();
  std::vector<BlockDisk> disks;
  std::error_code error;
  // A folder that cannot be read ends the loop quietly and gives an empty list.
  for (const auto& entry : fs::directory_iterator(sys_block, error)) {
    if (auto disk = shown_disk(sys_block, entry.path().filename().string(), loops)) disks.push_back(std::move(*disk));
  }
  std::sort(disks.begin(), disks.end(), [](const auto& a, const auto& b) { return a.seq < b.seq; });
  return disks;
}

std::optional<BlockDisk> find_listed_disk(std::uint64_t seq) {
  for (auto& disk : listed_disks()) {
    if (disk.seq == seq) return std::move(disk);
  }
  return std::nullopt;
}

// Reads only diskseq, without the filters shown_disk applies, so loops and disks with no medium
// count too.
bool disk_seq_exists(std::uint64_t seq) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(kSysBlock, error)) {
    if (parse_u64(read_sysfs((entry.path() / "diskseq").string()).value_or("")) == seq) return true;
  }
  return false;
}

std::optional<dev_t> block_device_at(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0 || !S_ISBLK(info.st_mode)) return std::nullopt;
  return info.st_rdev;
}

// The diskseq ties the descriptor to this medium, the device number to the whole disk's node.
bool is_whole_disk(int fd, const BlockDisk& disk) {
  std::uint64_t seq = 0;
  struct stat info;
  return ::ioctl(fd, BLKGETDISKSEQ, &seq) == 0 && seq == disk.seq && ::fstat(fd, &info) == 0 &&
         S_ISBLK(info.st_mode) && info.st_rdev == disk.dev;
}

namespace {

// The disk opened for reading: directly, or through udisks when the user
// may not and `reach` allows asking.
Result<int> open_for_reading(const BlockDisk& disk, Reach reach) {
  // Only a permission error with kAskDesktop goes to udisks; when udisks does not connect, the
  // open's own error is reported.
  const int fd = ::open(disk.node.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) return fd;
  const int error = errno;
  if ((error == EACCES || error == EPERM) && reach == Reach::kAskDesktop) {
    if (const auto udisks = UdisksClient::connect()) {
      auto block = udisks->block(disk.dev);
      if (!block) return fail(disk.node + ": " + block.error());
      auto opened = udisks->open_device(block->object, "r", O_CLOEXEC);
      if (!opened) return fail(disk.node + ": " + opened.error());
      return *opened;
    }
  }
  return fail(disk.node + ": " + errno_text(error));
}

}  // namespace

// One open of the disk, made at the first read and kept for the others: a
// table is read in several pieces, and through udisks each open is a call.
class DiskReads {
 public:
  DiskReads(BlockDisk disk, Reach reach) : disk_(std::move(disk)), reach_(reach) {}
  ~DiskReads() {
    // fd_ keeps the first open's outcome; only a successful one holds a descriptor to close.
    if (fd_ && *fd_) ::close(**fd_);
  }
  DiskReads(const DiskReads&) = delete;
  DiskReads& operator=(const DiskReads&) = delete;

  Result<std::string> read(std::uint64_t offset, std::size_t length) {
    // A failed open is kept too, so later reads return the same error without asking again.
    if (!fd_) fd_ = open_for_reading(disk_, reach_);
    if (!*fd_) return fail(fd_->error());
    std::string bytes(length, '\0');
    std::size_t done = 0;
    while (done < length) {
      // Reads until `length` bytes or end of device; a short read at the end gives a shorter
      // string, not an error.
      const ssize_t n = ::pread(**fd_, bytes.data() + done, length - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(disk_.node + ": " + errno_text(errno));
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return bytes;
  }

 private:
  BlockDisk disk_;
  Reach reach_;
  std::optional<Result<int>> fd_;
};

// The shared pointer lets copies of the callable share one open, closed when the last copy goes.
ReadAt disk_reader(const BlockDisk& disk, Reach reach) {
  auto reads = std::make_shared<DiskReads>(disk, reach);
  return [reads](std::uint64_t offset, std::size_t length) { return reads->read(offset, length); };
}

Result<PartitionTable> partition_table_of(const BlockDisk& disk, Reach reach) {
  return read_partition_table(disk_reader(disk, reach), disk.size_bytes, disk.sector_size);
}

std::optional<std::string> read_sysfs(const std::string& path) {
  auto bytes = read_file(path);
  if (!bytes) return std::nullopt;
  return std::string(trim(*bytes));
}

// For example, "8:16" gives makedev(8, 16); no colon or a non-number part gives nothing.
std::optional<dev_t> parse_dev(std::string_view major_minor) {
  const auto colon = major_minor.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto major = parse_u64(major_minor.substr(0, colon));
  const auto minor = parse_u64(major_minor.substr(colon + 1));
  if (!major || !minor) return std::nullopt;
  return ::makedev(static_cast<unsigned>(*major), static_cast<unsigned>(*minor));
}

}  // namespace kiln::standin
