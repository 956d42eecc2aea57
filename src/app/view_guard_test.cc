#include "app/view_guard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/asset_scheme.h"
#include "tests/support/test_page.h"

namespace kiln {
namespace {

using namespace std::chrono_literals;

using testing::spin_until;
using testing::TestPage;

class ViewGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    guard_view(page.view(), {false, [this](const std::string& uri) { opened.push_back(uri); }});
    page.load(kAppHome);
  }

  // Runs `script` in the page and gives WebKit time to act on what it asked.
  // WebKit counts a script run through its API as the user's gesture, so a
  // link clicked here would count as the user's click: that case is the
  // policy's table's, and the end-to-end tests'.
  void run_and_settle(const std::string& script) {
    page.eval(script + "\nreturn null;");
    spin_until([] { return false; }, 400ms);
  }

  CommandRegistry registry;
  PageEvents events;
  TestPage page{registry, events};
  std::vector<std::string> opened;
};

TEST_F(ViewGuardTest, ScriptsCannotTakeTheViewElsewhereNorOpenAnything) {
  const char* attempts[] = {
      R"js(window.location = "https://example.invalid/";)js",
      R"js(window.location = "data:text/html,<p>elsewhere</p>";)js",
      R"js(window.location = "file:///etc/hostname";)js",
      R"js(window.location = "about:blank";)js",
      R"js(window.open("https://example.invalid/");)js",
      R"js(window.open("/index.html");)js",
      R"js(const form = document.createElement("form");
           form.action = "https://example.invalid/form";
           document.body.append(form);
           form.submit();)js",
  };
  for (const char* attempt : attempts) {
    run_and_settle(attempt);
    EXPECT_STREQ(webkit_web_view_get_uri(page.view()), kAppHome) << attempt;
    EXPECT_EQ(page.eval("return document.title;"), "Test page") << attempt;
    EXPECT_EQ(page.eval("return typeof window.__KILN__;"), "object") << attempt;
  }
  EXPECT_EQ(opened, std::vector<std::string>{});
}

TEST_F(ViewGuardTest, TheMenuOffersNoDownloads) {
  WebKitContextMenu* menu = webkit_context_menu_new();
  for (const auto action : {WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
                            WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_PASTE}) {
    webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(action));
  }
  gboolean handled = TRUE;
  g_signal_emit_by_name(page.view(), "context-menu", menu, nullptr, nullptr, &handled);
  std::vector<WebKitContextMenuAction> left;
  for (GList* item = webkit_context_menu_get_items(menu); item != nullptr; item = item->next) {
    left.push_back(webkit_context_menu_item_get_stock_action(static_cast<WebKitContextMenuItem*>(item->data)));
  }
  EXPECT_EQ(left,
            (std::vector<WebKitContextMenuAction>{WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE}));
  EXPECT_FALSE(handled) << "the menu still shows";
  g_object_unref(menu);
}

TEST_F(ViewGuardTest, OurOwnPagesStillLoad) {
  run_and_settle(R"js(window.location = "/index.html?again";)js");
  EXPECT_STREQ(webkit_web_view_get_uri(page.view()), "kiln://app/index.html?again");
  EXPECT_TRUE(page.wait_for("window.moduleRan === true"));
}

TEST(ViewGuard, TheInspectorOnlyForDevelopment) {
  for (const bool developer_tools : {false, true}) {
    CommandRegistry registry;
    PageEvents events;
    TestPage page(registry, events);
    guard_view(page.view(), {developer_tools, [](const std::string&) {}});
    EXPECT_EQ(webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(page.view())) != FALSE,
              developer_tools);
  }
}

}  // namespace
}  // namespace kiln
