#pragma once

// The FAT volumes on a disk's partitions, mounted and released as the disk
// utility does. The kernel's vfat is used where it exists; otherwise fusefat
// runs over a loop device set at the partition's offset (the kernel makes no
// partition nodes for loop devices). Our mounts go to
// /run/kilnpress/volumes/disk{N}s{k}: /run is cleared at boot and diskseq
// never repeats within one, so a folder name is never reused for another
// medium.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/diskutil.h"
#include "standins/block_disks.h"
#include "standins/mounts.h"
#include "standins/partition_table.h"

namespace kiln::standin {

inline constexpr const char* kVolumesFolder = kStandinVolumesFolder;
inline constexpr const char* kFusefat = "/usr/bin/fusefat";

struct Volume {
  BlockDisk disk;
  Partition partition;

  std::string identifier() const { return partition_identifier(disk.seq, partition.number); }
  std::string mount_folder() const { return std::string(kVolumesFolder) + "/" + identifier(); }
};

// Mounts of this partition, whoever made them.
std::vector<MountEntry> mounts_of(const Volume& volume);
// Mounts of anything on the disk: the disk itself, its partitions, loop
// devices over it, and our folders for it.
std::vector<MountEntry> mounts_of(const BlockDisk& disk);
// Loop devices reading from the disk ("/dev/loop7"); a FUSE mount keeps one.
std::vector<std::string> loops_on(const BlockDisk& disk);

// Mounts the FAT volume on block device `source` at `folder`, read-write:
// vfat where the kernel has it, else fusefat.
Status mount_fat(const std::string& source, const std::string& folder);
// Mounts the partition's FAT volume unless it is mounted already; answers
// the folder it is mounted on.
Result<std::string> mount_volume(const Volume& volume);
// Releases these mounts of the disk's volumes; `force` also detaches busy ones.
Status unmount(const BlockDisk& disk, const std::vector<MountEntry>& mounts, bool force);
// Releases every mount of the disk, and with `force` also the FUSE programs
// serving it under mounts that do not name it; fails while anything else
// still holds the disk, naming what does.
Status release_disk(const BlockDisk& disk, bool force);

}  // namespace kiln::standin
