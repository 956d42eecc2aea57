/*
 * Lists physical disks through diskutil, asks diskutil about each one, and keeps those that
 * drive_from_info accepts, in listing order.
 */
#include "drives/enumerate.h"

#include <utility>

#include "drives/disk_reports.h"
#include "platform/diskutil.h"

namespace kiln {

Result<std::vector<Drive>> enumerate(const Tools& tools) {
  const DiskUtil diskutil(tools);
  auto listing = diskutil.list_physical();
  if (!listing) return fail("could not run diskutil: " + listing.error());
  if (!listing->success()) return fail("diskutil could not enumerate physical disks");

  std::vector<Drive> drives;
  for (const auto& device : physical_disks(listing->text)) {
    auto info = diskutil.info(device);
    // A disk that vanished or cannot be described is skipped instead of failing the whole list.
    if (!info || !info->success()) continue;
    if (auto drive = drive_from_info(device, *info)) drives.push_back(std::move(*drive));
  }
  return drives;
}

}  // namespace kiln
