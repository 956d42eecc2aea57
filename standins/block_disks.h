#pragma once

// The disks the stand-ins show, from sysfs: whole disks backed by hardware
// with a medium in them, and the loop devices a test names. Each is known by
// its diskseq, so "/dev/disk{N}" means one medium or nothing.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "standins/disk_name.h"
#include "standins/partition_table.h"

namespace kiln::standin {

struct BlockDisk {
  std::string kernel_name;  // "sdb", "mmcblk0", "loop3"
  std::string node;         // "/dev/sdb"
  dev_t dev = 0;
  std::uint64_t seq = 0;
  std::uint64_t size_bytes = 0;
  unsigned sector_size = 512;
  std::string media_name;
  std::string protocol;  // "USB", "Secure Digital", "SATA", …
  bool removable = false;
  bool external = false;
  bool read_only = false;  // the kernel refuses writes: a lock switch, `losetup -r`

  std::string identifier() const { return disk_identifier(seq); }  // "disk12"
  std::string device() const { return "/dev/" + identifier(); }    // "/dev/disk12"
};

// How a disk presents itself, from where it sits in the device tree (its
// resolved sysfs path), its removable and rotational flags and, for MMC, the
// card type. A USB disk that spins is a hard disk in a case, not a stick.
struct DiskTraits {
  std::string protocol;
  bool removable = false;
  bool external = false;
};
DiskTraits classify_disk(std::string_view sysfs_path, bool removable_flag, bool rotational,
                         std::string_view mmc_type);

inline constexpr const char* kSysBlock = "/sys/block";

// Every disk shown, in diskseq order. Tests pass a folder shaped like
// /sys/block.
std::vector<BlockDisk> listed_disks(const std::string& sys_block = kSysBlock);
std::optional<BlockDisk> find_listed_disk(std::uint64_t seq);
// Whether any block device at all has this diskseq, shown or not.
bool disk_seq_exists(std::uint64_t seq);

// Whether an open descriptor is the disk itself: the same medium (its
// diskseq) through the whole disk's own node, not a partition's, which
// answers the same diskseq.
bool is_whole_disk(int fd, const BlockDisk& disk);

// Whether a read the user may not make on the node (a real stick's
// /dev/sdX is root's) is asked of the desktop's disk service, which may ask
// the user to authorise it. Never for what runs unasked, as the drive list.
enum class Reach { kDirectOnly, kAskDesktop };

// Reads the disk through its kernel node, or through udisks where allowed.
ReadAt disk_reader(const BlockDisk& disk, Reach reach = Reach::kDirectOnly);
Result<PartitionTable> partition_table_of(const BlockDisk& disk, Reach reach = Reach::kDirectOnly);

// Small sysfs helpers shared with the volume code.
std::optional<std::string> read_sysfs(const std::string& path);  // trimmed contents
std::optional<dev_t> parse_dev(std::string_view major_minor);    // "8:16"
std::optional<dev_t> block_device_at(const std::string& path);   // the device number of a block node

}  // namespace kiln::standin
