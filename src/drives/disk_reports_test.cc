/*
 * Table tests for physical_disks and drive_from_info. Most info cases change one line of the
 * sample stick report through stick_with and compare the drive's JSON.
 */
#include "drives/disk_reports.h"

#include <gtest/gtest.h>

#include "drives/disk_report_samples.h"

namespace kiln {
namespace {

using kiln::testing::kListPhysical;
using kiln::testing::kUsbStickInfo;
using kiln::testing::stick_with;

TEST(DiskReports, ListingNamesEachWholeDiskOnceInItsOrder) {
  struct Case {
    const char* name;
    std::string listing;
    std::vector<std::string> disks;
  };
  // Only the first word of a line counts, so a path later in a line, or a partition or
  // non-numbered path at the start, adds no disk.
  const Case cases[] = {
      {"macOS listing", kListPhysical, {"/dev/disk0", "/dev/disk4"}},
      {"indented, colons after the path", "  /dev/disk5: (external, physical)\n/dev/disk7:: x\n",
       {"/dev/disk5", "/dev/disk7"}},
      {"a path later in a line", "   0:  for /dev/disk9 see elsewhere          disk6\n", {}},
      // What a label could make of a line: no disk of its own.
      {"partition path", "/dev/disk290s1 (external, physical):\n", {}},
      {"not a disk number", "/dev/diskette (external, physical):\n/dev/disk (external, physical):\n", {}},
      {"listed twice", "/dev/disk6 (external, physical):\n/dev/disk4 (external, physical):\n/dev/disk6:\n",
       {"/dev/disk6", "/dev/disk4"}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(physical_disks(c.listing), c.disks) << c.name;
}

TEST(DiskReports, InfoBecomesADriveByItsKeys) {
  struct Case {
    const char* name;
    std::string info;
    std::optional<ordered_json> drive;  // none: left out
  };
  // eligible is derived from an empty reason, the same pairing make_drive keeps.
  auto drive = [](const char* size, std::uint64_t bytes, const char* description, bool usb, bool sd,
                  const char* reason) {
    return ordered_json{{"device", "/dev/disk4"},
                        {"size", size},
                        {"size_bytes", bytes},
                        {"description", description},
                        {"is_usb", usb},
                        {"is_sd", sd},
                        {"eligible", std::string(reason).empty()},
                        {"reason", reason}};
  };
  // The "2.0 TB" text stays fixed while the count varies. The expected "size" comes from the count
  // alone, for example "1.0 TB" for 1000000000000.
  auto size_line = [](const std::string& bytes) {
    return "Disk Size:                 2.0 TB (" + bytes + " Bytes) (exactly 1 512-Byte-Units)";
  };
  // The 1 TB cases show that the limit is exclusive: exactly 1000000000000 is eligible, one byte
  // more is not. A missing, malformed or too-large count (one past the largest 64-bit value) gives
  // size 0, shown as "0.0 B" with "Could not read size". In the free-space case, 31004295168
  // outranks 1000000000.
  const Case cases[] = {
      {"usb stick", kUsbStickInfo, drive("31.0 GB", 31004295168, "Cruzer Blade", true, false, "")},
      {"removable in lower case", stick_with("Removable Media:", "Removable Media:  removable"),
       drive("31.0 GB", 31004295168, "Cruzer Blade", true, false, "")},
      {"fixed disk", stick_with("Removable Media:", "Removable Media:           Fixed"), std::nullopt},
      {"no removable line", stick_with("Removable Media:", ""), std::nullopt},
      {"removable with more words", stick_with("Removable Media:", "Removable Media: Removable drive"), std::nullopt},
      {"2 TB", stick_with("Disk Size:", size_line("2000398934016")),
       drive("2.0 TB", 2000398934016, "Cruzer Blade", true, false, "Larger than 1 TB — not a burnable USB key")},
      {"exactly 1 TB", stick_with("Disk Size:", size_line("1000000000000")),
       drive("1.0 TB", 1000000000000, "Cruzer Blade", true, false, "")},
      {"one byte over 1 TB", stick_with("Disk Size:", size_line("1000000000001")),
       drive("1.0 TB", 1000000000001, "Cruzer Blade", true, false, "Larger than 1 TB — not a burnable USB key")},
      {"no byte count", stick_with("Disk Size:", "Disk Size:                 31.0 GB"),
       drive("0.0 B", 0, "Cruzer Blade", true, false, "Could not read size")},
      {"count that is not a number", stick_with("Disk Size:", "Disk Size: 31.0 GB (31 004 Bytes)"),
       drive("0.0 B", 0, "Cruzer Blade", true, false, "Could not read size")},
      {"count beyond 64 bits", stick_with("Disk Size:", "Disk Size: big (18446744073709551616 Bytes)"),
       drive("0.0 B", 0, "Cruzer Blade", true, false, "Could not read size")},
      {"lower-case bytes and the largest count wins",
       stick_with("Disk Size:",
                  "Disk Size: 31.0 GB (+31004295168 bytes)\n   Volume Free Space: 1.0 GB (1000000000 Bytes)"),
       drive("31.0 GB", 31004295168, "Cruzer Blade", true, false, "")},
      {"empty media name", stick_with("Device / Media Name:", "Device / Media Name:"),
       drive("31.0 GB", 31004295168, "/dev/disk4", true, false, "")},
      {"no media name line", stick_with("Device / Media Name:", ""),
       drive("31.0 GB", 31004295168, "/dev/disk4", true, false, "")},
      {"sd card in a usb reader", stick_with("Device / Media Name:", "Device / Media Name:       SDXC Reader"),
       drive("31.0 GB", 31004295168, "SDXC Reader", true, true, "")},
      {"built-in sd slot", stick_with("Protocol:", "Protocol:                  Secure Digital"),
       drive("31.0 GB", 31004295168, "Cruzer Blade", false, true, "")},
      {"no protocol line", stick_with("Protocol:", ""),
       drive("31.0 GB", 31004295168, "Cruzer Blade", false, false, "")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the report's text is filled in, since drive_from_info reads nothing else from it.
    const auto made = drive_from_info("/dev/disk4", DiskUtilReport{{}, c.info});
    // Presence is compared on its own, so a drive missing on one side fails without either
    // optional being dereferenced.
    EXPECT_EQ(made.has_value(), c.drive.has_value());
    if (made && c.drive) {
      EXPECT_EQ(made->to_json(), *c.drive);
    }
  }
}

}  // namespace
}  // namespace kiln
