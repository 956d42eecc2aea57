#include "app/shell.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/app.h"
#include "app/asset_scheme.h"
#include "app/bridge.h"
#include "app/commands.h"
#include "app/desktop_feedback.h"
#include "app/job_feedback.h"
#include "app/leftover_sweep.h"
#include "app/view_guard.h"
#include "app/webkit_bridge.h"
#include "app/window.h"
#include "base/identity.h"
#include "platform/process.h"

namespace kiln {
namespace {

constexpr int kCannotStart = 101;

[[noreturn]] void end_process(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

// Started from the application menu, nobody reads standard error: once GTK
// runs, a window's user is shown the reason too.
[[noreturn]] void cannot_start(const std::string& message, bool show = false) {
  std::fprintf(stderr, "kilnpress: %s\n", message.c_str());
  if (show) {
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE,
                                               "%s cannot start", kProductName);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), kProductName);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
  }
  end_process(kCannotStart);
}

struct Shell {
  WebKitWebContext* context;
  CommandRegistry& registry;
  PageEvents& events;
  const Tools& tools;
  bool developer_tools;
  WindowFeedback& feedback;
  FlashState& flash;
};

// Closing the window while a flash or check runs asks first; quitting stops
// it, and the program waits for it before it ends.
gboolean on_delete(GtkWidget* window, GdkEvent*, gpointer data) {
  auto& flash = static_cast<Shell*>(data)->flash;
  if (!flash.busy()) return FALSE;
  GtkWidget* question = gtk_message_dialog_new(GTK_WINDOW(window), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                               GTK_BUTTONS_NONE, "A flash is running. Stop it and quit?");
  gtk_dialog_add_buttons(GTK_DIALOG(question), "Keep going", GTK_RESPONSE_CANCEL, "Stop and quit", GTK_RESPONSE_ACCEPT,
                         nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(question), GTK_RESPONSE_CANCEL);
  const bool quit = gtk_dialog_run(GTK_DIALOG(question)) == GTK_RESPONSE_ACCEPT;
  gtk_widget_destroy(question);
  return quit ? FALSE : TRUE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
  // A termination we asked for is no failure.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  std::fprintf(stderr, "error while running %s: the page's web process %s\n", kProductName,
               reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory" : "crashed");
  end_process(kCannotStart);
}

// Not waited for; `open` tells the user itself when it cannot show the address.
void open_outside(const Tools& tools, const std::string& uri) {
  ProcessOptions options;
  options.out = Output::kDiscard;
  options.die_with_parent = false;  // left to show the page after we end
  options.err = Output::kInherit;
  (void)Process::start({tools.open, uri}, options);
}

GtkWindow* open_window(Shell& shell, bool automation) {
  WebKitWebView* view = new_bridged_view(shell.context, shell.registry, shell.events, automation);
  guard_view(view, {shell.developer_tools || automation,
                    [&tools = shell.tools](const std::string& uri) { open_outside(tools, uri); }});
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  GtkWindow* window = open_main_window(view);
  shell.feedback.attach(window);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), &shell);
  return window;
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  GtkWindow* window = open_window(*static_cast<Shell*>(data), true);
  return WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window)));
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(kVersion, "%u.%u.%u", &major, &minor, &micro);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, kProductName);
  webkit_application_info_set_version(info, static_cast<guint64>(major), static_cast<guint64>(minor),
                                      static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

}  // namespace

gboolean quit_main_loop(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

void run_shell(ShellMode mode, std::span<const EmbeddedAsset> assets, SecretStore& secrets,
               const ProcessEnvironment& environment, QuitSignals& quit) {
  if (find_asset(assets, "/index.html") == nullptr) cannot_start("the embedded page has no index.html");
  g_set_prgname("kilnpress");  // the window's class and Wayland app id, which kilnpress.desktop matches
  g_set_application_name(kProductName);
  if (!gtk_init_check(nullptr, nullptr)) {
    cannot_start("no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset or unusable); "
                 "bash scripts/smoke.sh shows the window under Xvfb");
  }
  gtk_window_set_default_icon_name("kilnpress");

  auto tools = Tools::for_this_machine();
  if (!tools) cannot_start(tools.error(), mode != ShellMode::kAutomation);
  sweep_leftovers(*tools, {environment.temp_dir, "/tmp"});

  PageEvents events;
  WindowFeedback window_feedback;
  JobFeedback feedback(events, window_feedback);
  App app{*tools, feedback, secrets, environment};
  CommandRegistry registry;
  register_commands(registry, app);

  WebKitWebContext* context = webkit_web_context_new();
  serve_assets(context, assets);
  Shell shell{context, registry, events, app.tools, mode == ShellMode::kDevelop, window_feedback, app.flash};

  if (mode == ShellMode::kAutomation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &shell);
  } else {
    GtkWindow* window = open_window(shell, false);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  }
  quit.on_quit([] {
    g_idle_add(quit_main_loop, nullptr);
    return true;
  });
  gtk_main();
  app.flash.stop();
  app.flash.wait_until_idle();
  end_process(0);
}

}  // namespace kiln
