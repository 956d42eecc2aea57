#include "drives/enumerate.h"

#include <gtest/gtest.h>

#include "app/command_registry.h"
#include "app/commands.h"
#include "tests/support/fake_program.h"
#include "tests/support/memory_secret_store.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

using kiln::testing::FakeProgram;
using kiln::testing::TempDir;

constexpr const char* kListPhysical =
    "/dev/disk0 (internal, physical):\n"
    "   #:                       TYPE NAME                    SIZE       IDENTIFIER\n"
    "   0:      GUID_partition_scheme                        *500.3 GB   disk0\n"
    "   1:             Apple_APFS_ISC Container disk1         524.3 MB   disk0s1\n"
    "   2:                 Apple_APFS Container disk3         494.4 GB   disk0s2\n"
    "\n"
    "/dev/disk4 (external, physical):\n"
    "   #:                       TYPE NAME                    SIZE       IDENTIFIER\n"
    "   0:     FDisk_partition_scheme                        *31.0 GB    disk4\n"
    "   1:             Windows_FAT_32 BOOT                    268.4 MB   disk4s1\n"
    "   2:                      Linux                         30.7 GB    disk4s2\n"
    "\n";

// `diskutil info` of a SanDisk stick, as macOS prints it.
constexpr const char* kUsbStickInfo =
    "   Device Identifier:         disk4\n"
    "   Device Node:               /dev/disk4\n"
    "   Whole:                     Yes\n"
    "   Part of Whole:             disk4\n"
    "   Device / Media Name:       Cruzer Blade\n"
    "\n"
    "   Volume Name:               Not applicable (no file system)\n"
    "   Mounted:                   Not applicable (no file system)\n"
    "   File System:               None\n"
    "\n"
    "   Content (IOContent):       FDisk_partition_scheme\n"
    "   OS Can Be Installed:       No\n"
    "   Media Type:                Generic\n"
    "   Protocol:                  USB\n"
    "   SMART Status:              Not Supported\n"
    "\n"
    "   Disk Size:                 31.0 GB (31004295168 Bytes) (exactly 60555264 512-Byte-Units)\n"
    "   Device Block Size:         512 Bytes\n"
    "\n"
    "   Media OS Use Only:         No\n"
    "   Media Read-Only:           No\n"
    "   Volume Read-Only:          Not applicable (no file system)\n"
    "\n"
    "   Device Location:           External\n"
    "   Removable Media:           Removable\n"
    "   Media Removal:             Software-Activated\n"
    "\n"
    "   Solid State:               Info not available\n"
    "   Virtual:                   No\n";

// The stick's report with one line replaced (or removed, when `with` is empty).
std::string stick_with(const std::string& line_start, const std::string& with) {
  std::string text = kUsbStickInfo;
  const auto at = text.find("   " + line_start);
  if (at == std::string::npos) throw std::logic_error("no line " + line_start);
  const auto end = text.find('\n', at) + 1;
  text.replace(at, end - at, with.empty() ? "" : "   " + with + "\n");
  return text;
}

std::string size_line(const std::string& bytes) {
  return "Disk Size:                 2.0 TB (" + bytes + " Bytes) (exactly 1 512-Byte-Units)";
}

// One disk listed, with this report.
Result<std::vector<Drive>> enumerate_one(const std::string& info) {
  TempDir dir;
  FakeProgram diskutil(dir.path(), "diskutil");
  diskutil.on({"list", "physical"}, {"/dev/disk4 (external, physical):\n"});
  diskutil.on({"info", "/dev/disk4"}, {info});
  return enumerate(Tools::with_standins(dir.path()));
}

TEST(Enumerate, ReadsEachReportByItsKeys) {
  struct Case {
    const char* name;
    std::string info;
    std::optional<ordered_json> drive;  // none: left out
  };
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
    auto drives = enumerate_one(c.info);
    ASSERT_TRUE(drives.ok()) << drives.error();
    if (!c.drive) {
      EXPECT_TRUE(drives->empty());
      continue;
    }
    ASSERT_EQ(drives->size(), 1u);
    EXPECT_EQ(drives->front().to_json(), *c.drive);
  }
}

TEST(Enumerate, AsksAboutEveryListedDiskInOrderAndSkipsUnreadableOnes) {
  TempDir dir;
  FakeProgram diskutil(dir.path(), "diskutil");
  const std::string listing = std::string(kListPhysical) +
                              "  /dev/disk5: (external, physical)\n"
                              "/dev/disk6 (external, physical):\n"
                              "   0:  for /dev/disk9 see elsewhere          disk6\n"
                              // What a label could make of a line: no disk of its own.
                              "/dev/disk290s1 (external, physical):\n"
                              "/dev/diskette (external, physical):\n"
                              "/dev/disk4 (external, physical):\n";
  diskutil.on({"list", "physical"}, {listing});
  diskutil.on({"info", "/dev/disk0"}, {stick_with("Removable Media:", "Removable Media: Fixed")});
  diskutil.on({"info", "/dev/disk4"}, {kUsbStickInfo});
  diskutil.on({"info", "/dev/disk5"}, {kUsbStickInfo, 1});  // vanished meanwhile
  diskutil.on({"info", "/dev/disk6"}, {stick_with("Protocol:", "Protocol: Secure Digital")});

  auto drives = enumerate(Tools::with_standins(dir.path()));
  ASSERT_TRUE(drives.ok()) << drives.error();
  ASSERT_EQ(drives->size(), 2u);
  EXPECT_EQ((*drives)[0].device, "/dev/disk4");
  EXPECT_EQ((*drives)[1].device, "/dev/disk6");
  EXPECT_TRUE((*drives)[1].is_sd);
  EXPECT_EQ(diskutil.calls(), (FakeProgram::Calls{{"list", "physical"},
                                                  {"info", "/dev/disk0"},
                                                  {"info", "/dev/disk4"},
                                                  {"info", "/dev/disk5"},
                                                  {"info", "/dev/disk6"}}));
}

// list_drives through the command registry, as the page calls it.
Result<ordered_json> call_list_drives(const Tools& tools) {
  struct NoEvents : EventSink {
    void emit(std::string_view, const ordered_json&) override {}
  } events;
  kiln::testing::MemorySecretStore secrets;
  App app{tools, events, secrets, ProcessEnvironment{}};
  CommandRegistry registry;
  register_commands(registry, app);
  std::optional<Result<ordered_json>> reply;
  registry.call("list_drives", json::object(), [&reply](Result<ordered_json> r) { reply = std::move(r); });
  if (!reply) throw std::logic_error("list_drives did not answer");
  return std::move(*reply);
}

TEST(ListDrives, AnswersTheDrivesOrTheDiskListFailure) {
  TempDir dir;
  FakeProgram diskutil(dir.path(), "diskutil");
  diskutil.on({"list", "physical"}, {"/dev/disk4 (external, physical):\n"});
  diskutil.on({"info", "/dev/disk4"}, {kUsbStickInfo});
  auto listed = call_list_drives(Tools::with_standins(dir.path()));
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_EQ(listed->dump(),
            R"([{"device":"/dev/disk4","size":"31.0 GB","size_bytes":31004295168,"description":"Cruzer Blade",)"
            R"("is_usb":true,"is_sd":false,"eligible":true,"reason":""}])");

  TempDir failing;
  FakeProgram refusing(failing.path(), "diskutil");
  refusing.on({"list", "physical"}, {kListPhysical, 1});
  auto refused = call_list_drives(Tools::with_standins(failing.path()));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "diskutil could not enumerate physical disks");
  EXPECT_EQ(refusing.calls().size(), 1u);

  auto missing = call_list_drives(Tools::with_standins(dir / "nowhere"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "could not run diskutil: No such file or directory");
}

}  // namespace
}  // namespace kiln
