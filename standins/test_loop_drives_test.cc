/*
 * Checks the parser on one value that mixes spacing, an empty item, an inner "=sd" and a bare
 * "=sd", and on an empty value.
 */
#include "standins/test_loop_drives.h"

#include <gtest/gtest.h>

namespace kiln::standin {
namespace {

TEST(TestLoopDrives, CommaSeparatedPathsWithAnOptionalSdMark) {
  const auto drives = parse_test_loop_drives(" /tmp/a.img,/tmp/card.img=sd,,/tmp/x=sd/b.img , =sd");
  // Three drives, because the empty item and the bare "=sd" yield none.
  ASSERT_EQ(drives.size(), 3u);
  EXPECT_EQ(drives[0].backing_file, "/tmp/a.img");
  EXPECT_FALSE(drives[0].sd);
  EXPECT_EQ(drives[1].backing_file, "/tmp/card.img");
  EXPECT_TRUE(drives[1].sd);
  EXPECT_EQ(drives[2].backing_file, "/tmp/x=sd/b.img");
  EXPECT_FALSE(drives[2].sd);
  EXPECT_TRUE(parse_test_loop_drives("").empty());
}

}  // namespace
}  // namespace kiln::standin
