#pragma once

// The FAT volumes on a disk's partitions, mounted and released as the disk
// utility does. Through udisks where it answers, so a person at the desktop
// can do it; otherwise directly, as root: the kernel's vfat where it exists,
// else fusefat over a loop device set at the partition's offset (the kernel
// makes no partition nodes for loop devices). Our own mounts go to
// /run/kilnpress/volumes/disk{N}s{k}: /run is cleared at boot and diskseq
// never repeats within one, so a folder name is never reused for another
// medium. They are for the calling user alone.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/diskutil.h"
#include "standins/block_disks.h"
#include "standins/mounts.h"
#include "standins/partition_table.h"
#include "standins/udisks_client.h"

namespace kiln::standin {

inline constexpr const char* kVolumesFolder = kStandinVolumesFolder;
inline constexpr const char* kFusefat = "/usr/bin/fusefat";
inline constexpr const char* kFusermount = "/usr/bin/fusermount";
// What a verb lacks when it cannot act as this user.
inline constexpr const char* kNeedsDiskService =
    "needs root, or udisks2 (the desktop's disk service) running on the system bus";

struct Volume {
  BlockDisk disk;
  Partition partition;

  std::string identifier() const { return partition_identifier(disk.seq, partition.number); }
  std::string mount_folder() const { return std::string(kVolumesFolder) + "/" + identifier(); }
};

// A mount and the block device it really serves: a kernel file system's own
// device, or a block device the FUSE program serving it holds open. A FUSE
// mount whose program cannot be seen (another user's, to anyone but root)
// or holds no block device serves no disk: the source name it gives itself
// proves nothing.
struct DiskMount {
  MountEntry entry;
  std::optional<dev_t> device;
  pid_t server = 0;  // the FUSE program; 0 for the kernel's own file systems
};

// Every mount of this namespace, with what it serves.
std::vector<DiskMount> disk_mounts();
// Mounts of this partition's volume, whoever made them.
std::vector<DiskMount> mounts_of(const Volume& volume);
// Mounts of anything on the disk: the disk itself, its partitions, and loop
// devices over it.
std::vector<DiskMount> mounts_of(const BlockDisk& disk);
// Loop devices reading from the disk ("/dev/loop7"); a FUSE mount keeps one.
std::vector<std::string> loops_on(const BlockDisk& disk);

bool kernel_has_vfat();
// Mounts the FAT volume on `source` at `folder`, read-write and for the
// calling user only. As root, `source` is a block device, mounted with vfat
// where the kernel has it, else fusefat; as anyone else, fusefat mounts it,
// and it must be theirs to write (an image file of their own).
Status mount_fat(const std::string& source, const std::string& folder);
// Unmounts a FUSE mount of the caller's own; `force` detaches a busy one.
Status unmount_fuse(const std::string& folder, bool force);
// Mounts the partition's FAT volume unless it is mounted already; answers
// the folder it is mounted on, once the volume is seen there. `udisks` is
// the desktop's disk service when it answers.
Result<std::string> mount_volume(const Volume& volume, const UdisksClient* udisks);
// Releases these mounts of the disk's volumes and checks that they are gone;
// `force` also detaches busy ones.
Status unmount(const BlockDisk& disk, const std::vector<DiskMount>& mounts, bool force, const UdisksClient* udisks);
// Releases every mount of the disk; fails while anything else still holds
// the disk, naming what does.
Status release_disk(const BlockDisk& disk, bool force, const UdisksClient* udisks);

}  // namespace kiln::standin
