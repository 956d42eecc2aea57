#include "app/window.h"

#include "app/asset_scheme.h"
#include "base/identity.h"

namespace kiln {

GtkWindow* open_main_window(WebKitWebView* view) {
  auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, kProductName);
  gtk_window_set_role(window, kMainWindowLabel);
  gtk_window_set_default_size(window, kWindowWidth, kWindowHeight);
  // The minimum belongs to the page's area, not to the window's frame.
  gtk_widget_set_size_request(GTK_WIDGET(view), kWindowMinWidth, kWindowMinHeight);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, kAppHome);
  gtk_widget_show_all(GTK_WIDGET(window));
  return window;
}

}  // namespace kiln
