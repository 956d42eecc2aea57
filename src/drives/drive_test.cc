/*
 * Pins the exact JSON text of one drive, key order included, and checks that an empty list dumps
 * as "[]".
 */
#include "drives/drive.h"

#include <gtest/gtest.h>

namespace kiln {
namespace {

TEST(Drive, JsonKeysComeInTheirFixedOrder) {
  // 63864569856 bytes shows as "63.9 GB", and an SD reader over a non-USB protocol carries is_sd
  // without is_usb.
  const Drive drive = make_drive("/dev/disk6", 63864569856, "SD Card Reader", false, true);
  EXPECT_EQ(drive.to_json().dump(),
            R"({"device":"/dev/disk6","size":"63.9 GB","size_bytes":63864569856,"description":"SD Card Reader",)"
            R"("is_usb":false,"is_sd":true,"eligible":true,"reason":""})");
  EXPECT_EQ(drives_json({}).dump(), "[]");
}

}  // namespace
}  // namespace kiln
