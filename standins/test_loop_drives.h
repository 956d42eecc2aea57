#pragma once

// Loop devices are not disks to a user, so the stand-ins list one only when
// the test environment names its backing file in KILNPRESS_TEST_LOOP_DRIVES:
// comma-separated paths, each optionally followed by "=sd" to present it as
// an SD card rather than a USB stick.

#include <string>
#include <string_view>
#include <vector>

namespace kiln::standin {

inline constexpr const char* kTestLoopDrivesVariable = "KILNPRESS_TEST_LOOP_DRIVES";

struct TestLoopDrive {
  std::string backing_file;
  bool sd = false;
};

std::vector<TestLoopDrive> parse_test_loop_drives(std::string_view value);

// The variable's current value, parsed; none when unset.
std::vector<TestLoopDrive> test_loop_drives();

}  // namespace kiln::standin
