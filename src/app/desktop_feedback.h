#pragma once

// The window and the session's notification service as the job feedback's
// target: the title is set on the main loop, focus is the window's
// "is-active", and a notification goes to org.freedesktop.Notifications on
// the session bus, when one answers there.

#include <atomic>
#include <string>

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "app/job_feedback.h"

namespace kiln {

// Sends one notification ("Brenlowe Kiln Press" as its application, our icon,
// the summary and body given) without waiting for the answer.
void send_desktop_notification(GDBusConnection* session, const std::string& summary, const std::string& body);

class WindowFeedback : public FeedbackTarget {
 public:
  WindowFeedback() { g_weak_ref_init(&window_, nullptr); }
  ~WindowFeedback() override { g_weak_ref_clear(&window_); }
  WindowFeedback(const WindowFeedback&) = delete;
  WindowFeedback& operator=(const WindowFeedback&) = delete;

  // On the main thread, for each window the page is shown in.
  void attach(GtkWindow* window);

  void set_title(const std::string& title) override;
  bool focused() override { return focused_; }
  void notify(const std::string& summary, const std::string& body) override;

 private:
  static void on_active_changed(GObject* window, GParamSpec*, gpointer self);

  GWeakRef window_;
  std::atomic<bool> focused_ = false;
};

}  // namespace kiln
