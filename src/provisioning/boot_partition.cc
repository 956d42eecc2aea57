/*
 * Finds a card's mounted FAT boot partition after asking the disk utility to mount the disk. Each
 * round lists the device's partitions and takes the first whose info report fat_mount_point
 * accepts, pausing between rounds but not after the last. volume_free_bytes reads the byte count
 * from the same kind of report.
 */
#include "provisioning/boot_partition.h"

#include <thread>

#include "base/text.h"
#include "drives/child_partitions.h"

namespace kiln {

std::optional<std::string> fat_mount_point(const DiskUtilReport& report) {
  if (!report.success()) return std::nullopt;
  const std::string personality = ascii_lower(report.value("File System Personality:").value_or(""));
  const std::string mount_point = report.value("Mount Point:").value_or("");
  const bool fat = personality.find("fat") != std::string::npos || personality.find("ms-dos") != std::string::npos;
  if (!fat || !mount_point.starts_with("/")) return std::nullopt;
  return mount_point;
}

std::optional<std::uint64_t> volume_free_bytes(const DiskUtilReport& report) {
  const auto free = report.value("Volume Free Space:");
  if (!free) return std::nullopt;
  const auto open = free->find('(');
  const auto close = free->find(" Bytes)", open);
  if (open == std::string::npos || close == std::string::npos) return std::nullopt;
  // Parses the digits between '(' and " Bytes)", e.g. 33161216.
  return parse_u64(std::string_view(*free).substr(open + 1, close - open - 1));
}

Result<MountedFat> mounted_fat_partition(const Tools& tools, const std::string& device, MountPolling polling) {
  const DiskUtil diskutil(tools);
  const auto why = diskutil.mount_disk(device);
  // A failed mount does not stop the search; its reason is only appended if no round finds a
  // mount. A listing error ends the search at once.
  for (int attempt = 0; attempt < polling.attempts; ++attempt) {
    auto partitions = child_partitions(tools, device);
    if (!partitions) return std::move(partitions).take_error();
    for (const auto& partition : *partitions) {
      const auto report = diskutil.info(partition);
      if (!report) continue;
      if (auto mount_point = fat_mount_point(*report)) return MountedFat{partition, *mount_point};
    }
    if (attempt + 1 < polling.attempts) std::this_thread::sleep_for(polling.pause);
  }
  return fail("the flashed image's FAT boot partition did not mount" + (why ? ": " + *why : ""));
}

}  // namespace kiln
