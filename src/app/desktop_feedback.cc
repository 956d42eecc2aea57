/*
 * Puts job feedback on the desktop: a title set from any thread is queued with g_idle_add and
 * applied by apply_title on the main loop through a weak reference to the attached window, focus
 * follows the window's is-active property, and notify fetches the session bus and sends one Notify
 * call without waiting for the reply.
 */
#include "app/desktop_feedback.h"

#include "base/identity.h"

namespace kiln {
namespace {

// Carries one title to the main loop; window points into the WindowFeedback, so that object must
// live until the idle callback has run.
struct PendingTitle {
  GWeakRef* window;
  std::string title;
};

gboolean apply_title(gpointer data) {
  auto* pending = static_cast<PendingTitle*>(data);
  // g_weak_ref_get yields a strong reference, or null once the window is gone, in which case the
  // title is dropped.
  if (auto* window = static_cast<GtkWindow*>(g_weak_ref_get(pending->window))) {
    gtk_window_set_title(window, pending->title.c_str());
    g_object_unref(window);
  }
  delete pending;
  return G_SOURCE_REMOVE;
}

}  // namespace

void send_desktop_notification(GDBusConnection* session, const std::string& summary, const std::string& body) {
  GVariantBuilder actions, hints;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("kilnpress"));
  // Arguments follow the notification spec: replaces id 0 asks for a new notification, there are
  // no actions, and expire timeout -1 leaves the timing to the server; there is no callback, so
  // errors go unseen.
  g_dbus_connection_call(session, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                         "org.freedesktop.Notifications", "Notify",
                         g_variant_new("(susssasa{sv}i)", kProductName, 0u, "kilnpress", summary.c_str(), body.c_str(),
                                       &actions, &hints, -1),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

void WindowFeedback::attach(GtkWindow* window) {
  g_weak_ref_set(&window_, window);
  // Seeded here because notify::is-active reports only later changes.
  focused_ = gtk_window_is_active(window);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(on_active_changed), this);
}

void WindowFeedback::on_active_changed(GObject* window, GParamSpec*, gpointer self) {
  static_cast<WindowFeedback*>(self)->focused_ = gtk_window_is_active(GTK_WINDOW(window));
}

void WindowFeedback::set_title(const std::string& title) {
  g_idle_add(apply_title, new PendingTitle{&window_, title});
}

void WindowFeedback::notify(const std::string& summary, const std::string& body) {
  // No session bus, or nobody listening on it: nothing to tell.
  GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (session == nullptr) return;
  send_desktop_notification(session, summary, body);
  g_object_unref(session);
}

}  // namespace kiln
