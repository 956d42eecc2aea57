#pragma once

// A freshly written card's FAT boot partition, mounted, so that its seed
// can be dropped in. The system mounts it a moment after it asks, so it is
// looked for a few times.

#include <chrono>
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

// The mount point of the first FAT partition of `device` that is mounted.
Result<std::string> mounted_fat_partition(const Tools& tools, const std::string& device, MountPolling polling = {});

// A partition's mount point from its "diskutil info" report, when it is a
// mounted FAT volume.
std::optional<std::string> fat_mount_point(const DiskUtilReport& report);

}  // namespace kiln
