/*
 * Checks the DiskUtil wrapper against a fake diskutil program that records each call's arguments.
 * The tests confirm the exact argument vectors, that a report carries standard output and the exit
 * status, that a program that cannot start is an error, and how DiskUtilReport::value picks a
 * line.
 */
#include "platform/diskutil.h"

#include <gtest/gtest.h>

#include "tests/support/fake_program.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

using kiln::testing::FakeProgram;
using kiln::testing::TempDir;

TEST(DiskUtil, EveryVerbRunsItsFixedArgumentVector) {
  TempDir dir;
  FakeProgram fake(dir.path(), "diskutil");
  // Every call gets the same default answer, so only the recorded arguments matter.
  fake.otherwise({});
  const DiskUtil diskutil(Tools::with_standins(dir.path()));

  ASSERT_TRUE(diskutil.list_physical().ok());
  ASSERT_TRUE(diskutil.list("/dev/disk4").ok());
  ASSERT_TRUE(diskutil.info("/dev/disk4s1").ok());
  diskutil.mount_disk("/dev/disk4");
  diskutil.mount("/dev/disk4s1");
  diskutil.unmount("/dev/disk4s1");
  diskutil.unmount_disk_force("/dev/disk4");
  diskutil.eject("/dev/disk4");

  // The recorded calls leave out the program name, and their order follows the calls above.
  EXPECT_EQ(fake.calls(), (FakeProgram::Calls{{"list", "physical"},
                                              {"list", "/dev/disk4"},
                                              {"info", "/dev/disk4s1"},
                                              {"mountDisk", "/dev/disk4"},
                                              {"mount", "/dev/disk4s1"},
                                              {"unmount", "/dev/disk4s1"},
                                              {"unmountDisk", "force", "/dev/disk4"},
                                              {"eject", "/dev/disk4"}}));
}

TEST(DiskUtil, ReportIsStandardOutputAsTextWithItsExitStatus) {
  TempDir dir;
  FakeProgram fake(dir.path(), "diskutil");
  // Standard output holds the two bytes \xe9 and \xff, which are not valid UTF-8. The exit status
  // is 3, and the standard-error text must not reach the report.
  fake.on({"info", "/dev/disk4s1"}, {"   Volume Name:  caf\xe9 \xff\n", 3, "noise on stderr\n"});
  auto report = DiskUtil(Tools::with_standins(dir.path())).info("/dev/disk4s1");
  ASSERT_TRUE(report.ok()) << report.error();
  // Each invalid byte becomes U+FFFD.
  EXPECT_EQ(report->text, "   Volume Name:  caf\uFFFD \uFFFD\n");
  // A non-zero exit is still an ok report, with success() false.
  EXPECT_FALSE(report->success());
  EXPECT_EQ(report->status.code, 3);
}

TEST(DiskUtil, AProgramThatCannotStartIsAnErrorWithTheSystemsReason) {
  TempDir dir;
  // No diskutil exists in this folder, so starting it fails.
  const DiskUtil diskutil(Tools::with_standins(dir / "missing"));
  auto report = diskutil.list_physical();
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.error(), "No such file or directory");
  // An acting verb reports nothing, even when its program cannot start.
  diskutil.eject("/dev/disk4");  // acting verbs swallow it
}

TEST(DiskUtilReport, ValueIsTheRestOfTheFirstLineStartingWithTheKey) {
  // "Volume Name:" appears twice, and the first line wins with its trailing spaces and \r trimmed.
  // "Mount Point:" has an empty value, which differs from having no line at all.
  const DiskUtilReport report{{},
                              "   Device Identifier:        disk4s1\n"
                              "   Volume Name:              BLOS-CONFIG  \r\n"
                              "   Mounted:                  Yes\n"
                              "   Mount Point:              \n"
                              "   Volume Name:              second\n"
                              "   Old Volume Name: x\n"};
  struct Case {
    const char* key;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"Volume Name:", "BLOS-CONFIG"},
      {"Mount Point:", ""},
      {"Mounted:", "Yes"},
      {"File System Personality:", std::nullopt},
      {"Name:", std::nullopt},  // only where a trimmed line begins
  };
  for (const auto& c : cases) EXPECT_EQ(report.value(c.key), c.value) << c.key;
}

}  // namespace
}  // namespace kiln
