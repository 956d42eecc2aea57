#pragma once

// A freshly written card's FAT boot partition, mounted, so that its seed
// can be dropped in. The system mounts it a moment after it asks, so it is
// looked for a few times.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "platform/diskutil.h"
#include "platform/tools.h"

namespace kiln {

struct MountPolling {
  int attempts = 20;
  std::chrono::milliseconds pause{250};
};

struct MountedFat {
  std::string partition;  // "/dev/disk4s1"
  std::string mount_point;
};

// The first FAT partition of `device` that is mounted.
Result<MountedFat> mounted_fat_partition(const Tools& tools, const std::string& device, MountPolling polling = {});

// The free space the disk utility reports for a mounted volume
// ("Volume Free Space:"), when it reports one.
std::optional<std::uint64_t> volume_free_bytes(const DiskUtilReport& report);

// A partition's mount point from its "diskutil info" report, when it is a
// mounted FAT volume.
std::optional<std::string> fat_mount_point(const DiskUtilReport& report);

}  // namespace kiln
