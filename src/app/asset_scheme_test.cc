#include "app/asset_scheme.h"

#include <gtest/gtest.h>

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

TEST(AssetScheme, AnswersEveryPathWithStatusAndType) {
  CommandRegistry registry;
  PageEvents events;
  TestPage page(registry, events);
  page.load(kAppHome);
  const json answers = page.eval(R"js(
    const out = {};
    for (const path of ["/", "/index.html", "/app.js", "/style.css", "/data.json", "/missing.js", "/app.js?v=1"]) {
      const response = await fetch(path);
      out[path] = [response.status, response.headers.get("content-type"), (await response.text()).length];
    }
    return out;
  )js");
  EXPECT_EQ(answers["/"][0], 200);
  EXPECT_EQ(answers["/"][1], "text/html");
  EXPECT_EQ(answers["/"], answers["/index.html"]);
  EXPECT_EQ(answers["/app.js"], json::array({200, "text/javascript", 25}));
  EXPECT_EQ(answers["/style.css"][1], "text/css");
  EXPECT_EQ(answers["/data.json"], json::array({200, "application/json", 7}));
  EXPECT_EQ(answers["/missing.js"], json::array({404, "text/plain", 9}));
  EXPECT_EQ(answers["/app.js?v=1"], answers["/app.js"]);
}

}  // namespace
}  // namespace kiln
