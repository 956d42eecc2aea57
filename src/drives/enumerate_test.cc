/*
 * Tests drive enumeration against a fake diskutil program in a temporary folder. It checks which
 * disks are asked about and in what order, which are kept, and how list_drives, called through the
 * command registry, reports a failing or missing diskutil.
 */
#include "drives/enumerate.h"

#include <gtest/gtest.h>

#include "app/command_registry.h"
#include "app/commands.h"
#include "drives/disk_report_samples.h"
#include "tests/support/fake_program.h"
#include "tests/support/memory_secret_store.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

using kiln::testing::FakeProgram;
using kiln::testing::kListPhysical;
using kiln::testing::kUsbStickInfo;
using kiln::testing::stick_with;
using kiln::testing::TempDir;

TEST(Enumerate, AsksAboutEveryListedDiskInOrderAndSkipsUnreadableOnes) {
  TempDir dir;
  FakeProgram diskutil(dir.path(), "diskutil");
  // The extra lines use two shapes, one indented, and put disk6 before disk4; the recorded calls
  // show every one is still asked about, in listing order.
  const std::string listing = std::string(kListPhysical) +
                              "  /dev/disk5: (external, physical)\n"
                              "/dev/disk6 (external, physical):\n"
                              "/dev/disk4 (external, physical):\n";
  diskutil.on({"list", "physical"}, {listing});
  // disk0 reports fixed media and is left out of the result, though it is still asked about.
  diskutil.on({"info", "/dev/disk0"}, {stick_with("Removable Media:", "Removable Media: Fixed")});
  diskutil.on({"info", "/dev/disk4"}, {kUsbStickInfo});
  diskutil.on({"info", "/dev/disk5"}, {kUsbStickInfo, 1});  // vanished meanwhile
  // The Secure Digital protocol line is what the test expects to set is_sd on disk6.
  diskutil.on({"info", "/dev/disk6"}, {stick_with("Protocol:", "Protocol: Secure Digital")});

  auto drives = enumerate(Tools::with_standins(dir.path()));
  ASSERT_TRUE(drives.ok()) << drives.error();
  ASSERT_EQ(drives->size(), 2u);
  EXPECT_EQ((*drives)[0].device, "/dev/disk4");
  EXPECT_EQ((*drives)[1].device, "/dev/disk6");
  EXPECT_TRUE((*drives)[1].is_sd);
  // Each listed disk is asked about exactly once, even the ones left out.
  EXPECT_EQ(diskutil.calls(), (FakeProgram::Calls{{"list", "physical"},
                                                  {"info", "/dev/disk0"},
                                                  {"info", "/dev/disk4"},
                                                  {"info", "/dev/disk5"},
                                                  {"info", "/dev/disk6"}}));
}

// list_drives through the command registry, as the page calls it.
Result<ordered_json> call_list_drives(const Tools& tools) {
  // Events are dropped; only the command's reply matters here.
  struct NoEvents : EventSink {
    void emit(std::string_view, const ordered_json&) override {}
  } events;
  kiln::testing::MemorySecretStore secrets;
  App app{tools, events, secrets, ProcessEnvironment{}};
  CommandRegistry registry;
  register_commands(registry, app);
  std::optional<Result<ordered_json>> reply;
  // The callback is expected to run before call returns; the throw below catches a command that
  // answers later or never.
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
  // The listing exits with status 1, so enumerate fails before any info call, as the single
  // recorded call shows.
  refusing.on({"list", "physical"}, {kListPhysical, 1});
  auto refused = call_list_drives(Tools::with_standins(failing.path()));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "diskutil could not enumerate physical disks");
  EXPECT_EQ(refusing.calls().size(), 1u);

  // A folder with no diskutil program makes the run itself fail, giving the "could not run"
  // message with the system error text.
  auto missing = call_list_drives(Tools::with_standins(dir / "nowhere"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "could not run diskutil: No such file or directory");
}

}  // namespace
}  // namespace kiln
