#pragma once

// The per-card provisioning seed: the small JSON file dropped onto a Pi
// card's boot partition, which its first boot reads to join the network and
// the tailnet and, for the Pi 5, to call home to the adoption service.

#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "provisioning/enrollment.h"

namespace kiln {

inline constexpr const char* kSeedFileName = "tovrin-provision.json";
inline constexpr const char* kTailnetLoginServer = "https://tailnet.marrowick.network";

// The Pi 4 seed: approved Wi-Fi and the tailnet.
ordered_json provisioning_seed_v1(const std::string& wifi_psk, const std::string& tailnet_auth_key);
// The Pi 5 seed: wired first boot, the tailnet and the call home.
ordered_json provisioning_seed_v2(const std::string& tailnet_auth_key, const Enrollment& enrollment,
                                  const std::string& adoption_base_url);

// "tovrin-pell-" and the first eight ASCII letters and digits of the id.
std::string tailnet_hostname_for(std::string_view enrollment_id);

// The file's bytes: two-space indented, no line feed after the closing brace.
Result<std::string> seed_file_bytes(const ordered_json& seed);

}  // namespace kiln
