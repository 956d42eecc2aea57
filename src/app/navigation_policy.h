#pragma once

// Where the window may go. The view shows our page and nothing else: every
// navigation is decided here, apart from WebKit, so the rule is a table.

#include <string_view>

namespace kiln {

enum class NavigationKind {
  kSameWindow,  // the view itself, or a frame inside it, is to load the address
  kNewWindow,   // a link or script asks for another window
};

struct NavigationRequest {
  std::string_view uri;
  NavigationKind kind = NavigationKind::kSameWindow;
  bool link_clicked = false;  // following an <a href>
  bool user_gesture = false;  // the user's own click or key, not a script
};

enum class NavigationVerdict {
  kAllow,        // load it in the view
  kRefuse,       // stay where we are
  kOpenOutside,  // stay, and hand the address to `open`
};

// Our page's addresses load in the view; a link the user clicks to a web page
// (help) or to the system settings opens outside through `open`; everything
// else, new windows included, is refused. A script alone never opens anything.
NavigationVerdict decide_navigation(const NavigationRequest& request);

}  // namespace kiln
