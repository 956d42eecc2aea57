/*
 * Feeds parse_mountinfo hand-written lines with varying optional fields before the "-",
 * octal-escaped names, and lines that must be skipped.
 */
#include "standins/mounts.h"

#include <gtest/gtest.h>
#include <sys/sysmacros.h>

namespace kiln::standin {
namespace {

TEST(Mountinfo, ReadsDeviceFolderTypeAndSourceAcrossOptionalFields) {
  const auto entries = parse_mountinfo(
      "22 1 254:1 / / rw,relatime shared:1 - ext4 /dev/vda1 rw\n"
      "46 28 0:41 / /run/kilnpress/volumes/disk12s1 rw,nosuid,nodev - fuse.fusefat /dev/loop9 rw,user_id=0\n"
      "47 28 8:17 / /media/me/NO\\040NAME\\134x rw shared:7 master:2 - vfat /dev/sdb1 rw,fmask=0022\n"
      "garbage line\n"
      "48 28 8:18 / /broken rw shared:7\n");
  // Three of five: "garbage line" has under seven fields, and "/broken" has no "-" followed by
  // type and source.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].dev, makedev(254, 1));
  EXPECT_EQ(entries[0].mount_point, "/");
  EXPECT_EQ(entries[1].dev, makedev(0, 41));
  EXPECT_EQ(entries[1].fs_type, "fuse.fusefat");
  EXPECT_EQ(entries[1].source, "/dev/loop9");
  // "\040" became a blank and "\134" a backslash.
  EXPECT_EQ(entries[2].mount_point, "/media/me/NO NAME\\x");
  EXPECT_EQ(entries[2].fs_type, "vfat");
  EXPECT_EQ(entries[2].source, "/dev/sdb1");
}

}  // namespace
}  // namespace kiln::standin
