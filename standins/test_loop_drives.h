#pragma once

// Loop devices are not disks to a user, so the stand-ins list one only when
// the test environment names its backing file in KILNPRESS_TEST_LOOP_DRIVES:
// comma-separated paths, each optionally followed by "=sd" to present it as
// an SD card rather than a USB stick.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiln::standin {

inline constexpr const char* kTestLoopDrivesVariable = "KILNPRESS_TEST_LOOP_DRIVES";
// Bytes per second that writes to those loop devices may reach, so a test can
// watch a flash run at a real stick's pace. Unset: as fast as they go.
inline constexpr const char* kTestLoopWriteRateVariable = "KILNPRESS_TEST_LOOP_WRITE_RATE";

// A program a test runs between the lookup of a disk and its opening, with
// the disk's node as its argument, to change what the node holds there.
inline constexpr const char* kTestBeforeOpenVariable = "KILNPRESS_TEST_BEFORE_OPEN";

struct TestLoopDrive {
  std::string backing_file;
  bool sd = false;
};

std::vector<TestLoopDrive> parse_test_loop_drives(std::string_view value);

// The variable's current value, parsed; none when unset, and always none in
// a build without test hooks (KILNPRESS_TEST_HOOKS off).
std::vector<TestLoopDrive> test_loop_drives();

// The write rate for test loop drives, when one is set and valid.
std::optional<std::uint64_t> test_loop_write_rate();

// Runs the test's before-open program, if one is set, and waits for it.
void run_test_hook_before_open(const std::string& node);

}  // namespace kiln::standin
