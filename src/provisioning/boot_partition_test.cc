/*
 * Tests the boot partition helpers with a fake diskutil in a temporary folder: report parsing for
 * FAT mount points and free space, and the mount-and-poll loop's success, give-up and error paths,
 * checked through the calls the fake recorded.
 */
#include "provisioning/boot_partition.h"

#include <gtest/gtest.h>

#include "tests/support/fake_program.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

using namespace std::chrono_literals;
using testing::FakeProgram;
using testing::TempDir;

// disk4 with a FAT partition disk4s1 and a Linux partition disk4s2, in that order.
constexpr const char* kListing =
    "/dev/disk4 (external, physical):\n"
    "   #:                       TYPE NAME                    SIZE       IDENTIFIER\n"
    "   0:     FDisk_partition_scheme                        *31.9 GB    disk4\n"
    "   1:             Windows_FAT_32 BOOT                    536.9 MB   disk4s1\n"
    "   2:                      Linux                         31.4 GB    disk4s2\n";

TEST(FatMountPoint, QualifiesOnlyAMountedFatVolume) {
  const struct {
    const char* report;
    int status;
    std::optional<std::string> mount_point;
  } cases[] = {
      {"   File System Personality:  MS-DOS FAT32\n   Mount Point:              /Volumes/BOOT\n", 0, "/Volumes/BOOT"},
      {"   Mount Point: /run/kilnpress/volumes/disk4s1\n   File System Personality: MS-DOS\n", 0,
       "/run/kilnpress/volumes/disk4s1"},
      {"   File System Personality:  MS-DOS FAT32\n   Mount Point:  Not applicable (no file system)\n", 0, {}},
      {"   File System Personality:  MS-DOS FAT32\n   Mount Point:\n", 0, {}},
      {"   File System Personality:  msdos\n   Mount Point:              /media/root\n", 0, {}},
      {"   File System Personality:  ext4\n   Mount Point:              /media/root\n", 0, {}},
      {"   File System Personality:  MS-DOS FAT32\n   Mount Point:              /Volumes/BOOT\n", 1, {}},
  };
  for (const auto& c : cases) {
    // Status 1 makes a report unsuccessful, which rejects even a FAT volume at /Volumes/BOOT;
    // "msdos" fails because it contains neither "fat" nor "ms-dos".
    const DiskUtilReport report{ExitStatus{true, c.status, 0}, c.report};
    EXPECT_EQ(fat_mount_point(report), c.mount_point) << c.report;
  }
}

TEST(MountedFatPartition, MountsTheDiskAndAnswersTheFirstMountedFatPartition) {
  TempDir dir;
  FakeProgram diskutil(dir.path(), "diskutil");
  diskutil.on({"mountDisk", "/dev/disk4"}, {"Volume(s) mounted successfully\n"});
  diskutil.on({"list", "/dev/disk4"}, {kListing});
  diskutil.on({"info", "/dev/disk4s1"}, {"   File System Personality: MS-DOS FAT32\n   Mount Point: /Volumes/BOOT\n"});
  Tools tools;
  tools.diskutil = diskutil.path();
  auto mounted = mounted_fat_partition(tools, "/dev/disk4", {3, 1ms});
  ASSERT_TRUE(mounted.ok()) << mounted.error();
  EXPECT_EQ(mounted->partition, "/dev/disk4s1");
  EXPECT_EQ(mounted->mount_point, "/Volumes/BOOT");
  // No info call for disk4s2: the search stops at the first accepted partition.
  EXPECT_EQ(diskutil.calls(),
            (FakeProgram::Calls{{"mountDisk", "/dev/disk4"}, {"list", "/dev/disk4"}, {"info", "/dev/disk4s1"}}));
}

TEST(VolumeFreeBytes, ReadsTheByteCountOfItsLine) {
  // An empty status is passed because volume_free_bytes reads the text without checking success.
  const auto free = [](const std::string& text) { return volume_free_bytes(DiskUtilReport{{}, text}); };
  EXPECT_EQ(free("   Volume Free Space:   33.2 MB (33161216 Bytes) (exactly 64768 512-Byte-Units)\n"), 33161216u);
  EXPECT_EQ(free("   Volume Free Space:   0 B (0 Bytes) (exactly 0 512-Byte-Units)\n"), 0u);
  EXPECT_EQ(free("   Mount Point:   /Volumes/BOOT\n"), std::nullopt);
  // No '(' on the line, so nothing is parsed.
  EXPECT_EQ(free("   Volume Free Space:   plenty\n"), std::nullopt);
}

TEST(MountedFatPartition, GivesUpAfterItsAttemptsAndPassesOnAListingError) {
  TempDir dir;
  FakeProgram diskutil(dir.path(), "diskutil");
  // A failed mount with no error text leaves the message below bare.
  diskutil.on({"mountDisk", "/dev/disk4"}, {"", 1});
  diskutil.on({"list", "/dev/disk4"}, {kListing});
  diskutil.on({"info", "/dev/disk4s1"},
              {"   File System Personality: MS-DOS FAT32\n   Mount Point: Not applicable (no file system)\n"});
  diskutil.on({"info", "/dev/disk4s2"}, {"", 1});
  Tools tools;
  tools.diskutil = diskutil.path();
  auto mounted = mounted_fat_partition(tools, "/dev/disk4", {5, 1ms});
  ASSERT_FALSE(mounted.ok());
  EXPECT_EQ(mounted.error(), "the flashed image's FAT boot partition did not mount");
  const auto calls = diskutil.calls();
  // Five rounds, each listing and asking about both partitions, since disk4s1 has no mount point
  // and disk4s2's report fails.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), std::vector<std::string>{"list", "/dev/disk4"}), 5);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), std::vector<std::string>{"info", "/dev/disk4s2"}), 5);

  // Replaces the fake at the same path, so the same tools now run the failing listing.
  FakeProgram gone(dir.path(), "diskutil");
  gone.on({"list", "/dev/disk4"}, {"", 1, "Could not find disk: /dev/disk4\n"});
  gone.on({"mountDisk", "/dev/disk4"}, {"", 1});
  auto vanished = mounted_fat_partition(tools, "/dev/disk4", {20, 1ms});
  ASSERT_FALSE(vanished.ok());
  EXPECT_NE(vanished.error(), "the flashed image's FAT boot partition did not mount");
  EXPECT_EQ(gone.calls().size(), 2u);  // the listing error ends the search at once
}

TEST(MountedFatPartition, AVolumeThatNeverMountsIsExplainedByTheDiskUtilitysLastWord) {
  TempDir dir;
  FakeProgram diskutil(dir.path(), "diskutil");
  diskutil.on({"mountDisk", "/dev/disk4"},
              {"", 1, "Volume on disk4s1 failed to mount: this kernel has no FAT driver (vfat)\n\n"});
  diskutil.on({"list", "/dev/disk4"}, {kListing});
  // Every info call reports FAT with no mount point, so both rounds fail.
  diskutil.otherwise({"   File System Personality: MS-DOS FAT32\n"});
  Tools tools;
  tools.diskutil = diskutil.path();
  auto mounted = mounted_fat_partition(tools, "/dev/disk4", {2, 1ms});
  ASSERT_FALSE(mounted.ok());
  // The mount error ends the message without its trailing line breaks.
  EXPECT_EQ(mounted.error(),
            "the flashed image's FAT boot partition did not mount: Volume on disk4s1 failed to mount: this kernel has "
            "no FAT driver (vfat)");
}

}  // namespace
}  // namespace kiln
