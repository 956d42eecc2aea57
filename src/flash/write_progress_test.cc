/*
 * Unit tests for the flash progress helpers: reading the meter's percentage, measuring write speed
 * over a moving window, estimating time left, and turning a writer's error output into a final
 * message. The window and failure tests pin exact numbers and strings, so a change to a threshold,
 * a rounding rule or a message wording shows up here first.
 */
#include "flash/write_progress.h"

#include <gtest/gtest.h>

namespace kiln {
namespace {

using namespace std::chrono_literals;

// Only the last non-blank piece counts, whether split by \r or \n, so "12\nabc\n" gives none
// rather than falling back to 12. Values must fit a byte: 101 passes, while 256 and a minus sign
// give none.
TEST(MeterPercent, LastNonBlankPieceUpTo255) {
  const std::pair<const char*, std::optional<std::uint8_t>> cases[] = {
      {"37\r38", 38},       {"12\n13\n\n", 13},  {" 42 \r\n  \r", 42}, {"+7\n", 7},
      {"101\n", 101},       {"255", 255},        {"256", std::nullopt}, {"", std::nullopt},
      {"12\nabc\n", std::nullopt}, {"-3", std::nullopt},
  };
  for (const auto& [text, percent] : cases) EXPECT_EQ(meter_percent(text), percent) << text;
}

TEST(SpeedWindow, NeedsARisingPercentageOverTwoSeconds) {
  const auto t0 = Clock::now();
  const std::uint64_t size = 1'000'000'000;
  SpeedWindow window;
  EXPECT_TRUE(window.add({t0, 10}));
  EXPECT_FALSE(window.speed(size));
  EXPECT_FALSE(window.add({t0 + 1s, 10}));  // same percentage: not a sample
  // 12 differs from 10, so it is kept, but it is only 1.9 s after the first sample.
  EXPECT_TRUE(window.add({t0 + 1900ms, 12}));
  EXPECT_FALSE(window.speed(size));  // under 2 seconds
  EXPECT_TRUE(window.add({t0 + 2s, 13}));
  const auto speed = window.speed(size);
  ASSERT_TRUE(speed);
  // From the oldest sample to the newest: 3 % of 1,000,000,000 bytes is 30 MB over 2 s, which is
  // 15 MB/s. That lies between 10 and 30, so the tier is standard.
  EXPECT_DOUBLE_EQ(speed->mbps, 15.0);  // 3 % of 1 GB in 2 s
  EXPECT_EQ(speed->tier, "standard");
}

TEST(SpeedWindow, OldSamplesFallOutAfterTwelveSeconds) {
  const auto t0 = Clock::now();
  SpeedWindow window;
  window.add({t0, 0});
  window.add({t0 + 10s, 50});
  window.add({t0 + 14s, 60});  // the first sample is now more than 12 s older
  const auto speed = window.speed(100'000'000);
  ASSERT_TRUE(speed);
  // After the first sample drops out, 50 at 10 s and 60 at 14 s remain: 10,000,000 bytes over 4 s
  // is 2.5 MB/s.
  EXPECT_DOUBLE_EQ(speed->mbps, 2.5);  // 10 % of 100 MB over 4 s, not 60 % over 14 s
}

TEST(WriteSpeedOf, TiersUseTheUnroundedValue) {
  struct Case {
    double measured;
    double mbps;
    const char* tier;
    const char* label;
  };
  // Each case sits at a tier edge. 29.96 shows as 30.0 but stays standard, and 9.96 shows as 10.0
  // but stays slow, because the tier is chosen before rounding to one decimal.
  const Case cases[] = {
      {29.96, 30.0, "standard", "Standard-speed card"},
      {30.0, 30.0, "high", "High-speed card"},
      {9.96, 10.0, "slow", "Slow card"},
      {10.0, 10.0, "standard", "Standard-speed card"},
      {12.25, 12.3, "standard", "Standard-speed card"},
      {0.04, 0.0, "slow", "Slow card"},
  };
  for (const auto& c : cases) {
    const WriteSpeed speed = write_speed_of(c.measured);
    EXPECT_DOUBLE_EQ(speed.mbps, c.mbps) << c.measured;
    EXPECT_EQ(speed.tier, c.tier) << c.measured;
    EXPECT_EQ(speed.label, c.label) << c.measured;
  }
}

TEST(Eta, WriteAndVerifyEstimates) {
  // Half of 8,000,000,000 bytes is 4000 MB, and 4000 / 60 is 66.67, so the fraction is dropped to
  // give 66. A percentage of 100 or more leaves nothing to write.
  EXPECT_EQ(write_eta_secs(8'000'000'000, 50, WriteSpeed{60.0, "high", "High-speed card"}), 66u);
  EXPECT_EQ(write_eta_secs(8'000'000'000, 101, WriteSpeed{60.0, "high", "High-speed card"}), 0u);
  // A measured zero still gives a finite estimate.
  EXPECT_EQ(write_eta_secs(1'000'000, 0, WriteSpeed{0.0, "slow", "Slow card"}), 10u);
  // 30 s for 25 % projects 120 s in all, which leaves 90. Both 0 % and anything past 100 % give 0.
  EXPECT_EQ(verify_eta_secs(30, 25), 90u);
  EXPECT_EQ(verify_eta_secs(30, 0), 0u);
  EXPECT_EQ(verify_eta_secs(30, 150), 0u);
  // 7 s at 3 % is exactly 226.33 s to go; whole-number division gives 226.
  EXPECT_EQ(verify_eta_secs(7, 3), 226u);  // whole-number arithmetic
}

TEST(ClassifyWriteFailure, FromTheHelpersErrorOutput) {
  const std::string kPermission =
      "Permission needed. I opened Privacy ▸ Removable Volumes — allow “Brenlowe Kiln Press”, then click Flash again.";
  const std::string kCancelled = "Authorization cancelled — nothing written.";
  const std::string kIncomplete =
      "Write failed after 37%: the stick is incomplete and will not start a computer. Flash it again.";
  struct Case {
    const char* err;
    std::string message;
    bool permission;
    std::uint8_t percent_taken = 0;  // by the writer, before it ended
  };
  // The permission cases match on different wording, and case does not matter ("NOT PERMITTED").
  // Empty or blank output with nothing taken counts as a cancel. The busy cases contain "authopen"
  // and "cancel", yet neither is read as permission or as a cancel.
  const Case cases[] = {
      {"open: Operation NOT PERMITTED\n", kPermission, true},
      {"/dev/disk4: not authorized\n", kPermission, true},
      {"authopen: could not open device\n", kPermission, true},
      {"Authorization failed\n", kPermission, true},
      {"the operation was cancelled (-60006)\n", kCancelled, false},
      {"error -60006\n", kCancelled, false},
      {"", kCancelled, false},
      {"  \n\n", kCancelled, false},
      // Busy: the holders' names are not the helper's words.
      {"/dev/disk7 is in use by authopen (PID 4242); close it first\n",
       "Write failed: /dev/disk7 is in use by authopen (PID 4242); close it first", false},
      {"/dev/disk7 is in use by removable-cancel-watch (PID 9); close it first\n",
       "Write failed: /dev/disk7 is in use by removable-cancel-watch (PID 9); close it first", false, 37},
      {"write error: No space left on device  \n\n", "Write failed: write error: No space left on device  ", false},
      {"first\nsecond line\n", "Write failed: second line", false},
      // Killed part-way: bytes had gone out, so nothing about it was cancelled.
      {"", kIncomplete, false, 37},
      {"\n", kIncomplete, false, 37},
      {"", "Write failed after 100%: the stick is incomplete and will not start a computer. Flash it again.", false,
       101},
      {"write error: Input/output error\n", "Write failed: write error: Input/output error", false, 37},
  };
  for (const auto& c : cases) {
    const WriteFailure failure = classify_write_failure(c.err, c.percent_taken);
    EXPECT_EQ(failure.message, c.message) << c.err;
    EXPECT_EQ(failure.permission, c.permission) << c.err;
  }
}

}  // namespace
}  // namespace kiln
