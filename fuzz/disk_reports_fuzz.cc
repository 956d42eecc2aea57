// The disk utility's "list physical" and "info" reports, in macOS's format
// and the stand-in's. Input: listing NUL info.

#include <set>
#include <string>

#include "base/json.h"
#include "drives/disk_reports.h"
#include "fuzz/input_parts.h"
#include "fuzz/must.h"

using kiln::fuzz::must;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Two parts split at the first NUL; input without a NUL gives an empty info part.
  const auto parts = kiln::fuzz::input_parts(data, size, 2);

  const auto disks = kiln::physical_disks(parts[0]);
  // Duplicates would make the set smaller than the list.
  must(std::set<std::string>(disks.begin(), disks.end()).size() == disks.size(), "each disk is listed once");
  for (const auto& disk : disks) {
    // "/dev/disk" is 9 characters, so a size above 9 demands something after it.
    must(disk.starts_with("/dev/disk") && disk.size() > 9, "a listed disk is /dev/disk and a number");
    // Every character from index 9 must be a digit: "/dev/disk12" passes, "/dev/disk1s2" fails.
    must(disk.find_first_not_of("0123456789", 9) == std::string::npos, "a listed disk is /dev/disk and a number");
  }

  // The report's first member is left empty and only the info text varies; the device is fixed, so
  // it can be compared below.
  const auto drive = kiln::drive_from_info("/dev/disk4", kiln::DiskUtilReport{{}, std::string(parts[1])});
  if (drive) {
    must(drive->device == "/dev/disk4", "the drive keeps the device it was asked about");
    // Each drive is either eligible with an empty reason, or ineligible with a non-empty one.
    must(drive->eligible == drive->reason.empty(), "a drive has a reason exactly when it is not eligible");
    must(!drive->eligible || (drive->size_bytes > 0 && drive->size_bytes <= kiln::kMaxDriveBytes),
         "an eligible drive has a size within the limit");
    // No drive is returned unless "Removable Media:" appears somewhere in the info text.
    must(parts[1].find("Removable Media:") != std::string_view::npos, "only a removable disk is a drive");
    // The description either falls back to the device path or is text taken from the report
    // itself.
    must(drive->description == "/dev/disk4" || parts[1].find(drive->description) != std::string_view::npos,
         "the description is the report's name or the device");
    // The page receives it as JSON whatever bytes the name holds.
    must(!kiln::compact(drive->to_json()).empty(), "the drive becomes JSON");
  }
  return 0;
}
