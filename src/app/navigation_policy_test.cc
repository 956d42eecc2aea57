#include "app/navigation_policy.h"

#include <gtest/gtest.h>

namespace kiln {
namespace {

constexpr auto kSame = NavigationKind::kSameWindow;
constexpr auto kNew = NavigationKind::kNewWindow;
constexpr auto kAllow = NavigationVerdict::kAllow;
constexpr auto kRefuse = NavigationVerdict::kRefuse;
constexpr auto kOutside = NavigationVerdict::kOpenOutside;

TEST(NavigationPolicy, OnlyOurPageLoadsAndOnlyTheUsersLinksGoOutside) {
  const struct {
    const char* why;
    NavigationRequest request;
    NavigationVerdict verdict;
  } cases[] = {
      {"the first load", {"kiln://app/index.html", kSame, false, false}, kAllow},
      {"a reload or a link within the page", {"kiln://app/", kSame, true, true}, kAllow},
      {"our page asked into a new window", {"kiln://app/index.html", kNew, true, true}, kRefuse},
      {"another host of our scheme", {"kiln://app.evil/index.html", kSame, false, false}, kRefuse},
      {"a host that only starts like ours", {"kiln://application/", kSame, false, false}, kRefuse},
      {"our origin without a path", {"kiln://app", kSame, false, false}, kRefuse},
      {"a script sets window.location", {"https://example.invalid/", kSame, false, false}, kRefuse},
      {"a script clicks a link", {"https://example.invalid/help", kSame, true, false}, kRefuse},
      {"window.open by a script", {"https://example.invalid/", kNew, false, false}, kRefuse},
      {"window.open in a click handler", {"https://example.invalid/", kNew, false, true}, kRefuse},
      {"a form sent by the user", {"https://example.invalid/form", kSame, false, true}, kRefuse},
      {"the user follows a help link", {"https://example.invalid/help", kSame, true, true}, kOutside},
      {"the user follows a target=_blank link", {"https://example.invalid/help", kNew, true, true}, kOutside},
      {"a plain-web link, scheme in capitals", {"HTTP://EXAMPLE.INVALID/", kSame, true, true}, kOutside},
      {"the privacy settings",
       {"x-apple.systempreferences:com.apple.preference.security?Privacy_RemovableVolume", kSame, true, true},
       kOutside},
      {"a scheme with nothing after it", {"https://", kSame, true, true}, kRefuse},
      {"a data: document, even clicked", {"data:text/html,<p>hi</p>", kSame, true, true}, kRefuse},
      {"a local file, even clicked", {"file:///etc/passwd", kSame, true, true}, kRefuse},
      {"a blob of our page", {"blob:kiln://app/0b6f", kSame, false, false}, kRefuse},
      {"a blank frame", {"about:blank", kSame, false, false}, kRefuse},
      {"a script address", {"javascript:alert(1)", kSame, true, true}, kRefuse},
      {"no address", {"", kSame, false, false}, kRefuse},
  };
  for (const auto& c : cases) EXPECT_EQ(decide_navigation(c.request), c.verdict) << c.why << ": " << c.request.uri;
}

}  // namespace
}  // namespace kiln
