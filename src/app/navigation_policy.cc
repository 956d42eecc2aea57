#include "app/navigation_policy.h"

#include <array>

#include "base/text.h"

namespace kiln {
namespace {

// WebKit hands us addresses already normalised (scheme and host in lower case,
// dot segments resolved), so a prefix is exact.
constexpr std::string_view kOurPages = "kiln://app/";

constexpr std::array<std::string_view, 3> kOutsideSchemes = {"https://", "http://", "x-apple.systempreferences:"};

bool is_outside_address(std::string_view uri) {
  const std::string lower = ascii_lower(uri);
  for (const auto scheme : kOutsideSchemes) {
    if (lower.starts_with(scheme) && lower.size() > scheme.size()) return true;
  }
  return false;
}

}  // namespace

NavigationVerdict decide_navigation(const NavigationRequest& request) {
  if (request.link_clicked && request.user_gesture && is_outside_address(request.uri)) {
    return NavigationVerdict::kOpenOutside;
  }
  if (request.kind == NavigationKind::kSameWindow && request.uri.starts_with(kOurPages)) {
    return NavigationVerdict::kAllow;
  }
  return NavigationVerdict::kRefuse;
}

}  // namespace kiln
