/*
 * Checks mount_point_of against GNU stat's "%m", and checks disk_holding against a fake disk
 * utility that answers for that mount point.
 */
#include "drives/disk_holding.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "platform/process.h"
#include "tests/support/fake_program.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

using kiln::testing::FakeProgram;
using kiln::testing::TempDir;

TEST(DiskHolding, AsksTheDiskUtilityAboutTheMountPointOfTheFile) {
  TempDir dir;
  const std::string image = dir.write("images/a.iso", "img");
  // GNU stat knows the mount point too.
  const std::string expected_mount = std::string(trim(run({"/usr/bin/stat", "-c", "%m", image})->out));
  EXPECT_EQ(mount_point_of(image), expected_mount);
  // A folder on the same file system resolves to the same mount point as the file inside it.
  EXPECT_EQ(mount_point_of(dir / "images"), expected_mount);

  FakeProgram diskutil(dir.path(), "diskutil");
  diskutil.on({"info", expected_mount},
              {"   Device Identifier:         disk9s1\n   Part of Whole:             disk9\n"});
  Tools tools = Tools::with_standins(dir.path());
  EXPECT_EQ(disk_holding(image, tools), "/dev/disk9");
  EXPECT_EQ(diskutil.calls(), (FakeProgram::Calls{{"info", expected_mount}}));

  // A volume the utility does not know, or a file that is not there.
  TempDir elsewhere;
  FakeProgram unknowing(elsewhere.path(), "diskutil");
  unknowing.otherwise({"Could not find disk\n", 1});
  // A report with a failing exit gives no disk.
  EXPECT_EQ(disk_holding(image, Tools::with_standins(elsewhere.path())), std::nullopt);
  // A missing file fails at path resolution, before any utility call.
  EXPECT_EQ(disk_holding(dir / "missing.iso", tools), std::nullopt);
}

}  // namespace
}  // namespace kiln
