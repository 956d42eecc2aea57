/*
 * Drives JobFeedback with a recording page sink and a RecordingTarget that logs titles and
 * notifications and reports a chosen focus, then compares the logs. One test traces a whole flash
 * event by event; the other runs a table with a focused flash, a download and a check.
 */
#include "app/job_feedback.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/recording_sink.h"

namespace kiln {
namespace {

struct RecordingTarget : FeedbackTarget {
  void set_title(const std::string& title) override { titles.push_back(title); }
  bool focused() override { return is_focused; }
  void notify(const std::string& summary, const std::string& body) override { notes.push_back({summary, body}); }

  bool is_focused = false;
  std::vector<std::string> titles;
  std::vector<std::pair<std::string, std::string>> notes;
};

TEST(JobFeedback, TheTitleFollowsTheJobAndItsEndIsAnnouncedWhenNobodyIsLooking) {
  testing::RecordingSink page;
  RecordingTarget target;
  JobFeedback feedback(page, target);
  feedback.started({"Brenlowe OS — ZEPHRA Sensor · Intel · v0.3.2", "/dev/disk4"});
  feedback.emit("flash-phase", {{"phase", "write"}, {"step", 1}, {"steps", 2}, {"eta_secs", nullptr}});
  feedback.emit("flash-progress", {{"percent", 42}, {"line", "Writing… 42%"}});
  // A null percent sets no title, so these six events yield five titles.
  feedback.emit("flash-progress", {{"percent", nullptr}, {"line", "Authorize the verify read…"}});
  feedback.emit("flash-phase", {{"phase", "verify"}, {"step", 2}, {"steps", 2}, {"eta_secs", nullptr}});
  feedback.emit("flash-progress", {{"percent", 7}, {"line", "Verifying… 7%"}});
  // Only the message's first line becomes the summary; the "more" after the line break is dropped.
  feedback.emit("flash-done", {{"success", true},
                               {"message", "Flash complete — read-back verified, bootable USB written.\nmore"}});

  // Phase events give titles without a percent; the end restores the bare product name.
  EXPECT_EQ(target.titles, (std::vector<std::string>{"Writing — Brenlowe Kiln Press", "42 % · Writing — Brenlowe Kiln Press",
                                                     "Verifying — Brenlowe Kiln Press",
                                                     "7 % · Verifying — Brenlowe Kiln Press", "Brenlowe Kiln Press"}));
  ASSERT_EQ(target.notes.size(), 1u);
  EXPECT_EQ(target.notes[0].first, "Flash complete — read-back verified, bootable USB written.");
  EXPECT_EQ(target.notes[0].second, "Brenlowe OS — ZEPHRA Sensor · Intel · v0.3.2 → /dev/disk4");
  EXPECT_EQ(page.names(), (std::vector<std::string>{"flash-phase", "flash-progress", "flash-progress", "flash-phase",
                                                    "flash-progress", "flash-done"}))
      << "every event reaches the page";
}

TEST(JobFeedback, NothingIsAnnouncedToSomeoneLookingAndDownloadsAndChecksCountToo) {
  struct Case {
    const char* name;
    bool focused;
    const char* progress_event;
    const char* done_event;
    std::string title;
    std::size_t notes;
  } cases[] = {
      {"a flash seen through", true, "flash-progress", "flash-done", "60 % — Brenlowe Kiln Press", 0},
      {"a download", false, "download-progress", "download-done", "60 % · Downloading — Brenlowe Kiln Press", 1},
      {"a check", false, "flash-progress", "verify-done", "60 % — Brenlowe Kiln Press", 1},
  };
  for (const auto& c : cases) {
    testing::RecordingSink page;
    RecordingTarget target;
    target.is_focused = c.focused;
    JobFeedback feedback(page, target);
    // An empty drive leaves the body as the image name alone, with no arrow.
    feedback.started({"Image", ""});
    feedback.emit(c.progress_event, {{"percent", 60}, {"line", "…"}});
    // A failed job is announced the same way as a successful one.
    feedback.emit(c.done_event, {{"success", false}, {"message", "Failed: why"}});
    EXPECT_EQ(target.titles.front(), c.title) << c.name;
    EXPECT_EQ(target.titles.back(), "Brenlowe Kiln Press") << c.name;
    ASSERT_EQ(target.notes.size(), c.notes) << c.name;
    if (c.notes) EXPECT_EQ(target.notes[0], (std::pair<std::string, std::string>{"Failed: why", "Image"})) << c.name;
  }
}

}  // namespace
}  // namespace kiln
