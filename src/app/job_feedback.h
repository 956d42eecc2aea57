#pragma once

// What the desktop shows of a flash, check or download while the user looks
// elsewhere: the window's title carries its progress ("42 % · Writing —
// Brenlowe Kiln Press"), and its end is announced by a desktop notification
// when the window is not the focused one. Events pass on to the page
// unchanged.

#include <mutex>
#include <optional>
#include <string>

#include "events/events.h"

namespace kiln {

// The window and the desktop, as the feedback sees them. Called from any
// thread.
class FeedbackTarget {
 public:
  virtual ~FeedbackTarget() = default;
  virtual void set_title(const std::string& title) = 0;
  virtual bool focused() = 0;
  virtual void notify(const std::string& summary, const std::string& body) = 0;
};

// What a job works on, for its notification: "Brenlowe OS — ZEPHRA …" and
// "/dev/disk4".
struct JobLabel {
  std::string image;
  std::string drive;
};

class JobFeedback : public EventSink {
 public:
  JobFeedback(EventSink& page, FeedbackTarget& target) : page_(page), target_(target) {}

  void emit(std::string_view event, const ordered_json& payload) override;
  // The job just started; its notification names these.
  void started(JobLabel label);

 private:
  EventSink& page_;
  FeedbackTarget& target_;
  std::mutex mutex_;
  std::optional<JobLabel> label_;
  std::string phase_;  // "Writing", "Verifying", …
};

// "42 % · Writing — Brenlowe Kiln Press"; the product name alone without a job.
std::string progress_title(std::optional<int> percent, const std::string& phase);

}  // namespace kiln
