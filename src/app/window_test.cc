/*
 * Builds a bridged view inside the main window, then checks its title, role, starting URI and
 * allocated size. It also checks that the view's size request keeps the page at its minimum when
 * the window is shrunk.
 */
#include "app/window.h"

#include <gtest/gtest.h>

#include "app/asset_scheme.h"
#include "app/webkit_bridge.h"
#include "tests/support/test_page.h"

namespace kiln {
namespace {

using namespace std::chrono_literals;

using testing::spin_until;

TEST(MainWindow, OpensOnTheIndexAtItsSize) {
  CommandRegistry registry;
  PageEvents events;
  WebKitWebView* view = new_bridged_view(testing::test_context(), registry, events, false);
  GtkWindow* window = open_main_window(view);

  EXPECT_STREQ(gtk_window_get_title(window), "Brenlowe Kiln Press");
  EXPECT_STREQ(gtk_window_get_role(window), "main");
  EXPECT_STREQ(webkit_web_view_get_uri(view), "kiln://app/index.html");
  // Waits for loading to end and for layout to allocate the default size before the sizes are
  // read.
  EXPECT_TRUE(spin_until([&] { return !webkit_web_view_is_loading(view); }));
  EXPECT_TRUE(spin_until([&] { return gtk_widget_get_allocated_width(GTK_WIDGET(view)) == 460; }));
  EXPECT_EQ(gtk_widget_get_allocated_height(GTK_WIDGET(view)), 680);
  int min_width = 0, min_height = 0;
  gtk_widget_get_size_request(GTK_WIDGET(view), &min_width, &min_height);
  EXPECT_EQ(min_width, 420);
  EXPECT_EQ(min_height, 560);

  // Smaller than the minimum is not possible: the page keeps 420 × 560.
  gtk_window_resize(window, 300, 300);
  // Gives GTK time to process the resize before the allocation is read.
  spin_until([] { return false; }, 300ms);
  EXPECT_EQ(gtk_widget_get_allocated_width(GTK_WIDGET(view)), 420);
  EXPECT_EQ(gtk_widget_get_allocated_height(GTK_WIDGET(view)), 560);
  gtk_widget_destroy(GTK_WIDGET(window));
}

}  // namespace
}  // namespace kiln
