#pragma once

// A real WebKit web view in a window on the test display, showing a small
// page served by our URI scheme, with the bridge attached. The GTK main loop
// runs only while a test waits.

#include <chrono>
#include <functional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/bridge.h"
#include "app/command_registry.h"
#include "base/json.h"

namespace kiln::testing {

using namespace std::chrono_literals;

// The web context every test page shares; it serves these files:
//   /index.html  title "Test page", loads /style.css and the module /app.js
//   /app.js      sets window.moduleRan
//   /style.css   colours #p red
//   /data.json   {"a":1}
WebKitWebContext* test_context();

// Runs the main loop until `done` holds or `limit` passes; true when done.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s);

class TestPage {
 public:
  TestPage(CommandRegistry& registry, PageEvents& events);
  ~TestPage();
  TestPage(const TestPage&) = delete;
  TestPage& operator=(const TestPage&) = delete;

  // Loads `uri` and waits until it has finished loading.
  void load(const std::string& uri);
  // Runs `body` as the body of an async function and answers its result as
  // JSON; a thrown error or a time-out fails the test and answers null.
  json eval(const std::string& body, std::chrono::milliseconds limit = 10s);
  // Waits until the JavaScript expression `condition` is true.
  bool wait_for(const std::string& condition, std::chrono::milliseconds limit = 10s);
  // Destroys the window and its view, as closing it would.
  void close();

  WebKitWebView* view() const { return view_; }
  GtkWindow* window() const { return window_; }

 private:
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

}  // namespace kiln::testing
