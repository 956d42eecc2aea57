#pragma once

// The one window `main` around the page's web view.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace kiln {

inline constexpr const char* kMainWindowLabel = "main";
inline constexpr int kWindowWidth = 460;
inline constexpr int kWindowHeight = 680;
inline constexpr int kWindowMinWidth = 420;
inline constexpr int kWindowMinHeight = 560;

// Puts `view` into a new shown window and loads the page's index.
GtkWindow* open_main_window(WebKitWebView* view);

}  // namespace kiln
