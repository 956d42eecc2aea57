/*
 * Checks that each payload type carries its exact event name and serialises to compact JSON with
 * the expected key order, nulls and escapes, and that a throwing sink never reaches the caller of
 * emit.
 */
#include "events/event_payloads.h"

#include <gtest/gtest.h>

#include "events/events.h"

namespace kiln {
namespace {

TEST(EventPayloads, SerialiseWithExactNamesAndKeyOrder) {
  struct Case {
    std::string_view event;
    ordered_json payload;
    std::string_view expected_event;
    std::string expected;
  };
  // Each case pairs a payload's kEvent with the literal name the page listens for, so renaming a
  // constant breaks this test.
  const Case cases[] = {
      {Progress::kEvent, Progress{42, "Writing… 42%"}.to_json(), "flash-progress",
       R"({"percent":42,"line":"Writing… 42%"})"},
      {Progress::kEvent, Progress{std::nullopt, "Authorize the write (password / Touch ID)…"}.to_json(),
       "flash-progress", R"({"percent":null,"line":"Authorize the write (password / Touch ID)…"})"},
      {PhaseEvent::kEvent, PhaseEvent{"write", 1, 2, 66}.to_json(), "flash-phase",
       R"({"phase":"write","step":1,"steps":2,"eta_secs":66})"},
      {PhaseEvent::kEvent, PhaseEvent{"verify", 2, 2, std::nullopt}.to_json(), "flash-phase",
       R"({"phase":"verify","step":2,"steps":2,"eta_secs":null})"},
      {WriteSpeed::kEvent, WriteSpeed{30.0, "standard", "Standard-speed card"}.to_json(), "write-speed",
       R"({"mbps":30.0,"tier":"standard","label":"Standard-speed card"})"},
      {FlashDone::kEvent, FlashDone{false, "line one\nline \"two\""}.to_json(), "flash-done",
       R"({"success":false,"message":"line one\nline \"two\""})"},
      {DownloadProgress::kEvent, DownloadProgress{"tovrin-pell-arm64", 7, "Downloading… 7%"}.to_json(),
       "download-progress", R"({"image_id":"tovrin-pell-arm64","percent":7,"line":"Downloading… 7%"})"},
      {DownloadDone::kEvent, DownloadDone{"tovrin-pell-arm64", true, "ready"}.to_json(), "download-done",
       R"({"image_id":"tovrin-pell-arm64","success":true,"message":"ready"})"},
      {AdoptionStarted::kEvent, AdoptionStarted{"e-123"}.to_json(), "adoption-started",
       R"({"enrollment_id":"e-123"})"},
      {WifiTestPhase::kEvent, WifiTestPhase{"connecting", "Home"}.to_json(), "wifi-test-phase",
       R"({"phase":"connecting","ssid":"Home"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.event, c.expected_event);
    EXPECT_EQ(compact(c.payload), c.expected);
  }
}

// Both 30.0 and 12.3 stay numbers with their decimal, not strings or integers, in compact output.
TEST(EventPayloads, SpeedKeepsItsOneDecimalAsANumber) {
  EXPECT_EQ(compact(WriteSpeed{12.3, "standard", "Standard-speed card"}.to_json()),
            R"({"mbps":12.3,"tier":"standard","label":"Standard-speed card"})");
}

// emit catches whatever the sink throws, so the sender carries on even after the window is gone.
TEST(Emit, FailuresOfTheSinkNeverReachTheSender) {
  struct ThrowingSink : EventSink {
    void emit(std::string_view, const ordered_json&) override { throw std::runtime_error("window gone"); }
  } sink;
  // emit is noexcept, so an exception escaping it would end the program rather than just fail this
  // check.
  EXPECT_NO_THROW(kiln::emit(sink, FlashDone{true, "done"}));
}

}  // namespace
}  // namespace kiln
