#include "app/asset_scheme.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_page.h"

namespace kiln {
namespace {

using testing::TestPage;

TEST(AssetScheme, ServesThePageSoItsModuleAndStyleApply) {
  CommandRegistry registry;
  PageEvents events;
  TestPage page(registry, events);
  page.load(kAppHome);
  EXPECT_TRUE(page.wait_for("window.moduleRan === true")) << "a module script runs only when served as JavaScript";
  EXPECT_EQ(page.eval("return document.title;"), "Test page");
  EXPECT_EQ(page.eval("return getComputedStyle(document.getElementById('p')).color;"), "rgb(220, 38, 38)");
  EXPECT_EQ(page.eval("return window.isSecureContext;"), true);
}

// WebKit keeps a custom scheme's headers from the response objects it hands
// out, so the policy header is seen by its effect: each path is loaded as the
// document, and there a fetch is refused only when that response carried the
// policy (connect-src 'none'; the test page has no meta tag).
TEST(AssetScheme, AnswersEveryPathWithStatusTypeAndThePolicy) {
  CommandRegistry registry;
  PageEvents events;
  TestPage page(registry, events);
  const struct {
    const char* path;
    guint status;
    const char* type;
  } cases[] = {
      {"/", 200, "text/html"},
      {"/index.html", 200, "text/html"},
      {"/app.js", 200, "text/javascript"},
      {"/app.js?v=1", 200, "text/javascript"},
      {"/style.css", 200, "text/css"},
      {"/data.json", 200, "application/json"},
      {"/missing.js", 404, "text/plain"},
  };
  for (const auto& c : cases) {
    page.load(std::string(kAppOrigin) + c.path);
    WebKitURIResponse* response = webkit_web_resource_get_response(webkit_web_view_get_main_resource(page.view()));
    ASSERT_NE(response, nullptr) << c.path;
    EXPECT_EQ(webkit_uri_response_get_status_code(response), c.status) << c.path;
    EXPECT_STREQ(webkit_uri_response_get_mime_type(response), c.type) << c.path;
    EXPECT_EQ(page.eval(R"js(
      try { await fetch("/data.json"); return "fetched"; } catch (error) { return "refused"; }
    )js"),
              "refused")
        << c.path << " came without the policy";
  }
}

TEST(AssetScheme, ThePolicyKeepsFramesOut) {
  CommandRegistry registry;
  PageEvents events;
  TestPage page(registry, events);
  page.load(kAppHome);
  EXPECT_EQ(page.eval(R"js(
    const frame = document.createElement("iframe");
    frame.src = "/index.html";
    document.body.append(frame);
    await new Promise((resolve) => setTimeout(resolve, 300));
    let title = null;
    try { title = frame.contentDocument?.title ?? null; } catch (error) { title = "cross-origin"; }
    return title === "Test page" ? "framed" : "refused";
  )js"),
            "refused");
}

}  // namespace
}  // namespace kiln
