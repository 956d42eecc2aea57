/*
 * JobFeedback forwards every event to the page first. Then, under its mutex, it turns phase and
 * progress events into window titles. An end event resets the title and, when the window is
 * unfocused, sends a notification naming the label given to started. The end also clears label and
 * phase for the next job.
 */
#include "app/job_feedback.h"

#include "base/identity.h"
#include "base/text.h"

namespace kiln {
namespace {

std::string phase_word(const std::string& phase) {
  if (phase == "prepare") return "Preparing";
  if (phase == "write") return "Writing";
  if (phase == "verify") return "Verifying";
  // An unknown phase gives an empty word, so the title then shows the percent alone.
  return "";
}

bool is_done(std::string_view event) {
  return event == "flash-done" || event == "verify-done" || event == "download-done";
}

std::string first_line(const std::string& text) {
  const auto all = lines(text);
  // A multi-line message keeps only its first line, trimmed, as the summary; empty text gives an
  // empty summary.
  return all.empty() ? std::string() : std::string(trim(all.front()));
}

}  // namespace

std::string progress_title(std::optional<int> percent, const std::string& phase) {
  std::string title;
  if (percent) title += std::to_string(*percent) + " %";
  if (!phase.empty()) title += (title.empty() ? "" : " · ") + phase;
  // For example 42 and "Writing" give "42 % · Writing" followed by " — " and the product name; no
  // percent and no phase give the product name alone.
  return title.empty() ? std::string(kProductName) : title + " — " + kProductName;
}

void JobFeedback::started(JobLabel label) {
  std::lock_guard lock(mutex_);
  label_ = std::move(label);
  phase_.clear();
}

void JobFeedback::emit(std::string_view event, const ordered_json& payload) {
  page_.emit(event, payload);
  std::lock_guard lock(mutex_);
  if (event == "flash-phase") {
    phase_ = phase_word(payload.value("phase", ""));
    target_.set_title(progress_title(std::nullopt, phase_));
  } else if (event == "flash-progress" && payload.contains("percent") && payload["percent"].is_number()) {
    target_.set_title(progress_title(payload["percent"].get<int>(), phase_));
  } else if (event == "download-progress" && payload.contains("percent") && payload["percent"].is_number()) {
    target_.set_title(progress_title(payload["percent"].get<int>(), "Downloading"));
  } else if (is_done(event)) {
    target_.set_title(progress_title(std::nullopt, ""));
    if (!target_.focused()) {
      std::string body;
      // Without a started label the body stays empty; an empty drive drops the arrow.
      if (label_) body = label_->image + (label_->drive.empty() ? "" : " → " + label_->drive);
      target_.notify(first_line(payload.value("message", "")), body);
    }
    label_.reset();
    phase_.clear();
  }
}

}  // namespace kiln
