/*
 * Builds the two seed JSON layouts, derives the Pi 5 tailnet hostname from its enrollment id, and
 * turns a seed into file bytes. ordered_json keeps keys in the order written, and the tests
 * compare that order byte for byte.
 */
#include "provisioning/provisioning_seed.h"

namespace kiln {

ordered_json provisioning_seed_v1(const std::string& wifi_psk, const std::string& tailnet_auth_key) {
  return ordered_json{{"version", "1"},
                      {"wifi_ssid", "selfhosted-enterprise"},
                      {"wifi_psk", wifi_psk},
                      {"tailnet_login_server", kTailnetLoginServer},
                      {"tailnet_auth_key", tailnet_auth_key},
                      {"tailnet_hostname", "tovrin-pell"}};
}

ordered_json provisioning_seed_v2(const std::string& tailnet_auth_key, const Enrollment& enrollment,
                                  const std::string& adoption_base_url) {
  return ordered_json{{"version", "2"},
                      {"network_profile", "ethernet-only"},
                      {"tailnet_login_server", kTailnetLoginServer},
                      {"tailnet_auth_key", tailnet_auth_key},
                      {"tailnet_hostname", tailnet_hostname_for(enrollment.enrollment_id)},
                      {"adoption_url", adoption_base_url + "/adopt"},
                      {"enrollment_id", enrollment.enrollment_id},
                      {"enrollment_token", enrollment.enrollment_token}};
}

std::string tailnet_hostname_for(std::string_view enrollment_id) {
  std::string name = "tovrin-pell-";
  int taken = 0;
  for (const char c : enrollment_id) {
    // Stops once eight characters are kept; skipped characters do not count. Example:
    // "ab-12_CD-34ef-5678" keeps a, b, 1, 2, C, D, 3, 4, giving "tovrin-pell-ab12CD34".
    if (taken == 8) break;
    // These checks test single bytes, so every byte of a multi-byte UTF-8 letter is skipped.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      name += c;
      ++taken;
    }
  }
  return name;
}

Result<std::string> seed_file_bytes(const ordered_json& seed) {
  try {
    // dump throws on a string that is not valid UTF-8, and that becomes a plain error here.
    return seed.dump(2);
  } catch (const ordered_json::exception&) {
    return fail("could not serialize the per-card provisioning seed");
  }
}

}  // namespace kiln
