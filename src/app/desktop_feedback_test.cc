/*
 * Checks both desktop outputs against real GLib machinery. A private dbus-daemon is started with a
 * recording Notifications service on it, send_desktop_notification is aimed at that bus, and the
 * recorded arguments are compared. A title set from a second thread is then awaited on a GTK
 * window. The recorder must own its bus name before the call, so the first test runs the loop
 * briefly beforehand.
 */
#include "app/desktop_feedback.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "platform/process.h"
#include "tests/support/test_page.h"

namespace kiln {
namespace {

using namespace std::chrono_literals;
using testing::spin_until;

// Introspection data for the one method the recorder serves, in the order
// send_desktop_notification packs its arguments: app name, replaces id, icon, summary, body,
// actions, hints and timeout, returning an id.
constexpr const char* kNotificationsXml =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/><arg type='u' direction='out'/></method>"
    "</interface></node>";

struct Received {
  std::string app, icon, summary, body;
};

// A notification service of the test's own on a private session bus: it owns
// org.freedesktop.Notifications there and writes down every Notify call.
class RecordingNotifications {
 public:
  RecordingNotifications() {
    // With --fork the daemon detaches and prints its address on the first line and its pid on the
    // second; any failure leaves client_ null, which the test reports as no private session bus.
    auto daemon = run({"dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"});
    if (!daemon || !daemon->status.success()) return;
    const auto said = lines(daemon->out);
    if (said.size() < 2) return;
    pid_ = std::stoi(std::string(trim(said[1])));
    const std::string address(trim(said[0]));
    const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    // Two connections to the same bus, one to own the name and serve, one to send, so the Notify
    // call travels through the daemon like a real one.
    service_ = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, nullptr);
    client_ = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, nullptr);
    if (!service_ || !client_) return;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kNotificationsXml, nullptr);
    // Only method calls are served; the interface has no properties.
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(service_, "/org/freedesktop/Notifications", node->interfaces[0], &vtable, this,
                                      nullptr, nullptr);
    g_dbus_node_info_unref(node);
    g_bus_own_name_on_connection(service_, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                                 nullptr, nullptr, nullptr);
  }
  ~RecordingNotifications() {
    if (client_) g_object_unref(client_);
    if (service_) g_object_unref(service_);
    // The forked daemon is not a child of this process, so it is stopped by its pid.
    if (pid_ > 0) ::kill(pid_, SIGTERM);
  }

  GDBusConnection* client() const { return client_; }
  std::vector<Received> received;

 private:
  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                      GDBusMethodInvocation* invocation, gpointer self) {
    const char *app, *icon, *summary, *body;
    guint32 replaces;
    // The &s formats borrow strings from parameters that are valid only during this call, so they
    // are copied into Received before returning; the nullptr slots skip actions, hints and
    // timeout.
    g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app, &replaces, &icon, &summary, &body, nullptr, nullptr,
                  nullptr);
    static_cast<RecordingNotifications*>(self)->received.push_back({app, icon, summary, body});
    // Answers with notification id 1 so the sender's call completes.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
  }

  pid_t pid_ = 0;
  GDBusConnection* service_ = nullptr;
  GDBusConnection* client_ = nullptr;
};

TEST(DesktopFeedback, ANotificationReachesTheSessionsNotificationService) {
  RecordingNotifications service;
  ASSERT_NE(service.client(), nullptr) << "no private session bus";
  // The name is owned a moment after it is asked for.
  spin_until([] { return false; }, 200ms);
  send_desktop_notification(service.client(), "Flash complete — read-back verified, bootable USB written.",
                            "Brenlowe OS — ZEPHRA Sensor · Intel · v0.3.2 → /dev/disk4");
  ASSERT_TRUE(spin_until([&] { return !service.received.empty(); }));
  EXPECT_EQ(service.received[0].app, "Brenlowe Kiln Press");
  EXPECT_EQ(service.received[0].icon, "kilnpress");
  EXPECT_EQ(service.received[0].summary, "Flash complete — read-back verified, bootable USB written.");
  EXPECT_EQ(service.received[0].body, "Brenlowe OS — ZEPHRA Sensor · Intel · v0.3.2 → /dev/disk4");
}

TEST(DesktopFeedback, TheTitleIsSetOnTheMainLoopFromAnyThread) {
  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  WindowFeedback feedback;
  feedback.attach(window);
  std::thread([&feedback] { feedback.set_title("42 % · Writing — Brenlowe Kiln Press"); }).join();
  EXPECT_TRUE(spin_until([&] {
    const char* title = gtk_window_get_title(window);
    return title != nullptr && std::string(title) == "42 % · Writing — Brenlowe Kiln Press";
  }));
  gtk_widget_destroy(GTK_WIDGET(window));
}

}  // namespace
}  // namespace kiln
