#pragma once

// The maker's adoption service: a Pi 5 card's burn is registered before it is
// written, and the page polls the registered device until it reports in.
// Every request goes through curl with the bearer token in a header file of
// our own, so the token is never on a command line.

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "platform/tools.h"
#include "provisioning/enrollment.h"

namespace kiln {

struct AdoptionService {
  const Tools& tools;
  std::string home;      // where the 1Password token file lives
  std::string temp_dir;  // where each request's header file is made
  std::string base_url;  // ends in "/api/tovrin"
};

// `configured` (KILNPRESS_ADOPTION_BASE_URL, for tests) when set, else ours.
std::string adoption_base_url(const std::optional<std::string>& configured);

// One request to the service; its answer as JSON.
Result<ordered_json> curl_json(const Tools& tools, const std::string& temp_dir, const std::string& method,
                               const std::string& url, const std::string& token,
                               const std::optional<ordered_json>& body);

// Registers the burn of the image at `image_path` (the release its manifest
// describes) and answers the service's enrollment for it.
Result<Enrollment> create_enrollment(const AdoptionService& service, const std::string& image_id,
                                     const std::string& image_path);

// The service's answer about one enrollment, unchanged.
Result<ordered_json> adoption_status(const AdoptionService& service, const std::string& enrollment_id);

// At least 16 ASCII letters, digits and "-": safe in a URL path as it stands.
bool is_enrollment_id(std::string_view id);

// The service's answer to a registration.
Result<Enrollment> enrollment_from(const ordered_json& answer);

}  // namespace kiln
