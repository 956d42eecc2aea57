#include "app/asset_scheme.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/content_security_policy.h"
#include "tests/support/test_page.h"

namespace kiln {
namespace {

using namespace std::chrono_literals;

using testing::spin_until;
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

// What our scheme answered for one resource the view loaded.
struct Answer {
  std::string uri;
  guint status;
  std::string type;
  std::string policy;  // the Content-Security-Policy header
};

Answer answer_of(WebKitWebResource* resource) {
  WebKitURIResponse* response = webkit_web_resource_get_response(resource);
  if (response == nullptr) return {webkit_web_resource_get_uri(resource), 0, "", ""};
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* policy = headers ? soup_message_headers_get_one(headers, "Content-Security-Policy") : nullptr;
  const char* type = webkit_uri_response_get_mime_type(response);
  return {webkit_web_resource_get_uri(resource), webkit_uri_response_get_status_code(response), type ? type : "",
          policy ? policy : ""};
}

// Connect-src 'none' keeps the page from fetching, so each path is loaded as
// the document, and the page's own style sheet and module are watched as the
// view loads them.
TEST(AssetScheme, AnswersEveryPathWithStatusTypeAndThePolicy) {
  CommandRegistry registry;
  PageEvents events;
  TestPage page(registry, events);
  std::vector<WebKitWebResource*> loaded;
  const gulong watch = g_signal_connect(
      page.view(), "resource-load-started",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*, gpointer out) {
        static_cast<std::vector<WebKitWebResource*>*>(out)->push_back(WEBKIT_WEB_RESOURCE(g_object_ref(resource)));
      }),
      &loaded);
  std::map<std::string, std::tuple<guint, std::string>> answers;
  for (const char* path : {"/", "/index.html", "/app.js", "/style.css", "/data.json", "/missing.js", "/app.js?v=1"}) {
    page.load(std::string(kAppOrigin) + path);
    EXPECT_TRUE(page.wait_for("document.readyState === 'complete'"));
  }
  spin_until([] { return false; }, 100ms);
  g_signal_handler_disconnect(page.view(), watch);

  std::set<std::string> uris;
  for (WebKitWebResource* resource : loaded) {
    const Answer answer = answer_of(resource);
    g_object_unref(resource);
    uris.insert(answer.uri);
    EXPECT_EQ(answer.policy, kContentSecurityPolicy) << answer.uri;
    answers[answer.uri] = {answer.status, answer.type};
  }
  EXPECT_EQ(uris,
            (std::set<std::string>{"kiln://app/", "kiln://app/index.html", "kiln://app/app.js", "kiln://app/style.css",
                                   "kiln://app/data.json", "kiln://app/missing.js", "kiln://app/app.js?v=1"}))
      << "the index loads its style sheet and module too";
  using A = std::tuple<guint, std::string>;
  EXPECT_EQ(answers["kiln://app/"], A(200, "text/html"));
  EXPECT_EQ(answers["kiln://app/index.html"], A(200, "text/html"));
  EXPECT_EQ(answers["kiln://app/app.js"], A(200, "text/javascript"));
  EXPECT_EQ(answers["kiln://app/app.js?v=1"], A(200, "text/javascript"));
  EXPECT_EQ(answers["kiln://app/style.css"], A(200, "text/css"));
  EXPECT_EQ(answers["kiln://app/data.json"], A(200, "application/json"));
  EXPECT_EQ(answers["kiln://app/missing.js"], A(404, "text/plain"));
}

TEST(AssetScheme, ThePolicyKeepsThePageFromFetchingAndFraming) {
  CommandRegistry registry;
  PageEvents events;
  TestPage page(registry, events);
  page.load(kAppHome);
  EXPECT_EQ(page.eval(R"js(
    try { await fetch("/data.json"); return "fetched"; } catch (error) { return "refused"; }
  )js"),
            "refused");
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
