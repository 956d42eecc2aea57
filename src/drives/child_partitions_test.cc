/*
 * Runs child_partitions against a fake disk utility that replays scripted output and records each
 * call made to it.
 */
#include "drives/child_partitions.h"

#include <gtest/gtest.h>

#include "tests/support/fake_program.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

using kiln::testing::FakeProgram;
using kiln::testing::TempDir;

TEST(ChildPartitions, TakesTheIdentifiersOfTheDisksOwnLines) {
  TempDir dir;
  FakeProgram diskutil(dir.path(), "diskutil");
  // The listing holds the whole-disk line, a partition of another disk (disk5s1), an odd byte in
  // one name and a trailing blank line. Only disk4's partitions are expected, and in listing order
  // (s1, s3, s2) rather than sorted.
  diskutil.on({"list", "/dev/disk4"},
              {"/dev/disk4 (external, physical):\n"
               "   #:                       TYPE NAME                    SIZE       IDENTIFIER\n"
               "   0:      GUID_partition_scheme                        *31.0 GB    disk4\n"
               "   1:                        EFI EFI                     209.7 MB   disk4s1\n"
               "   2:       Microsoft Basic Data BLOS-CONFIG             1.0 MB     disk4s3\n"
               "   3:                      Linux \xff                      30.7 GB    disk4s2\n"
               "   4:                 Apple_APFS Container disk7         2.0 GB     disk5s1\n"
               "\n"});
  auto partitions = child_partitions(Tools::with_standins(dir.path()), "/dev/disk4");
  ASSERT_TRUE(partitions.ok()) << partitions.error();
  EXPECT_EQ(*partitions, (std::vector<std::string>{"/dev/disk4s1", "/dev/disk4s3", "/dev/disk4s2"}));
  EXPECT_EQ(diskutil.calls(), (FakeProgram::Calls{{"list", "/dev/disk4"}}));
}

TEST(ChildPartitions, FailuresSayThePartitionsCouldNotBeInspected) {
  TempDir dir;
  FakeProgram diskutil(dir.path(), "diskutil");
  // A failing exit status gives the bare message even though the output holds a valid partition
  // line.
  diskutil.on({"list", "/dev/disk4"}, {"   1:  EFI EFI  209.7 MB   disk4s1\n", 1});
  auto failed = child_partitions(Tools::with_standins(dir.path()), "/dev/disk4");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "could not inspect flashed partitions");

  // With no utility in the given folder, running it fails and the system's error text is appended.
  auto missing = child_partitions(Tools::with_standins(dir / "nowhere"), "/dev/disk4");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "could not inspect flashed partitions: No such file or directory");
}

}  // namespace
}  // namespace kiln
