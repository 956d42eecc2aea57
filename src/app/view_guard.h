#pragma once

// Keeps a web view on our page: WebKit asks before every navigation and new
// window, and the answer comes from decide_navigation. Also decides whether
// the view offers the web inspector, and keeps downloads out of its menu.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace kiln {

struct ViewGuard {
  // Developer extras (the web inspector): for development and automation only.
  bool developer_tools = false;
  // Shows an outside address (a help page, the system settings) outside the
  // view; the program hands it to `open`.
  std::function<void(const std::string& uri)> open_outside;
};

void guard_view(WebKitWebView* view, ViewGuard guard);

}  // namespace kiln
