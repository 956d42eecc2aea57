/*
 * Hosts a real WebKit view in a GTK window for page tests, with all views sharing one ephemeral
 * context that serves embedded assets. In this file the GTK main loop runs only inside spin_until:
 * load waits in it for the load-finished signal, eval waits for the JavaScript callback, wait_for
 * polls eval, and close lets teardown settle. All calls must come from the thread that owns the
 * default main context.
 */
#include "tests/support/test_page.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/asset_scheme.h"
#include "app/webkit_bridge.h"

namespace kiln::testing {
namespace {

constexpr unsigned char kIndex[] =
    "<!doctype html><html><head><title>Test page</title><link rel=\"stylesheet\" href=\"/style.css\">"
    "<script type=\"module\" crossorigin src=\"/app.js\"></script></head><body><p id=\"p\">hello</p></body></html>";
constexpr unsigned char kScript[] = "window.moduleRan = true;\n";
constexpr unsigned char kStyle[] = "#p { color: rgb(220, 38, 38); }\n";
constexpr unsigned char kData[] = "{\"a\":1}";

// sizeof minus 1 drops the terminating NUL of each string literal from the served length.
constexpr EmbeddedAsset kAssets[] = {
    {"/index.html", kIndex, sizeof kIndex - 1},
    {"/app.js", kScript, sizeof kScript - 1},
    {"/style.css", kStyle, sizeof kStyle - 1},
    {"/data.json", kData, sizeof kData - 1},
};

}  // namespace

WebKitWebContext* test_context() {
  // A function-local static is created once, and the context is kept for the whole run, so the
  // assets are registered only once.
  static WebKitWebContext* context = [] {
    WebKitWebContext* created = webkit_web_context_new_ephemeral();
    serve_assets(created, kAssets);
    return created;
  }();
  return context;
}

bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  bool expired = false;
  // The timer sets expired and returns G_SOURCE_REMOVE, so it fires at most once.
  const guint timer = g_timeout_add(static_cast<guint>(limit.count()), [](gpointer flag) -> gboolean {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
  }, &expired);
  while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
  // A timer that has fired has already removed itself, so it is removed here only when it has not
  // fired.
  if (!expired) g_source_remove(timer);
  // Checked again so a condition that became true on the last iteration still reports success.
  return done();
}

TestPage::TestPage(CommandRegistry& registry, PageEvents& events) {
  view_ = new_bridged_view(test_context(), registry, events, false);
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_default_size(window_, 400, 300);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show_all(GTK_WIDGET(window_));
}

TestPage::~TestPage() { close(); }

void TestPage::close() {
  // A null window means the page is already closed, so the destructor after an explicit close does
  // nothing.
  if (window_ == nullptr) return;
  gtk_widget_destroy(GTK_WIDGET(window_));
  window_ = nullptr;
  // The view was the window's child and is destroyed with it.
  view_ = nullptr;
  // Let WebKit finish tearing the page down before the next test starts.
  spin_until([] { return false; }, 50ms);
}

void TestPage::load(const std::string& uri) {
  bool finished = false;
  // The unary + turns the capture-less lambda into a plain function pointer for G_CALLBACK;
  // finished lives on the stack, so the handler is disconnected before returning.
  const gulong handler = g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
    if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
  }), &finished);
  webkit_web_view_load_uri(view_, uri.c_str());
  // A timeout records a test failure, but the handler is still disconnected.
  EXPECT_TRUE(spin_until([&] { return finished; })) << "loading " << uri;
  g_signal_handler_disconnect(view_, handler);
}

json TestPage::eval(const std::string& body, std::chrono::milliseconds limit) {
  struct Outcome {
    bool done = false;
    std::string text;
    std::string error;
  };
  // Shared with the callback, which may come after a time-out.
  auto outcome = std::make_shared<Outcome>();
  // The body's result becomes value, and undefined is turned into null so that JSON.stringify
  // always returns text; the body "return 1+1;" gives "2".
  const std::string wrapped = "const value = await (async () => {\n" + body +
                              "\n})();\nreturn JSON.stringify(value === undefined ? null : value);";
  webkit_web_view_call_async_javascript_function(
      view_, wrapped.c_str(), static_cast<gssize>(wrapped.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // The callback takes ownership of the heap copy of the shared_ptr and deletes it, so
        // Outcome stays alive even if eval has already returned after a timeout.
        const std::unique_ptr<std::shared_ptr<Outcome>> held(static_cast<std::shared_ptr<Outcome>*>(data));
        Outcome& out = **held;
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value == nullptr) {
          // WebKit sets error whenever it returns no value; the message covers errors thrown by
          // the script.
          out.error = error->message;
          g_error_free(error);
        } else {
          // The function returns a JSON string, so its text is the JSON that eval parses below.
          char* text = jsc_value_to_string(value);
          out.text = text;
          g_free(text);
          g_object_unref(value);
        }
        out.done = true;
      },
      new std::shared_ptr<Outcome>(outcome));
  if (!spin_until([&] { return outcome->done; }, limit)) {
    ADD_FAILURE() << "script did not finish in time:\n" << body;
    // The callback may still arrive later; it then writes only into the Outcome that it keeps
    // alive itself.
    return nullptr;
  }
  if (!outcome->error.empty()) {
    ADD_FAILURE() << "script failed: " << outcome->error << "\n" << body;
    return nullptr;
  }
  return json::parse(outcome->text);
}

bool TestPage::wait_for(const std::string& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // Boolean() forces true or false, and eval's null on failure never compares equal to true, so
    // polling continues every 20 ms until the deadline.
    if (eval("return Boolean(" + condition + ");") == true) return true;
    spin_until([] { return false; }, 20ms);
  }
  return false;
}

}  // namespace kiln::testing
