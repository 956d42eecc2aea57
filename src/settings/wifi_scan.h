#pragma once

// Which Wi-Fi networks this computer sees and which it has joined before, so
// the install-settings form can offer a network instead of a typed name. The
// report parser is shared with the Wi-Fi password test, which asks whether a
// network is in range.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "platform/tools.h"

namespace kiln {

struct WifiNetwork {
  std::string ssid;  // as reported, byte-exact; never empty
  bool secure = false;
  std::optional<std::int32_t> signal;  // dBm, the best of the merged sightings
  bool current = false;
  std::vector<std::string> bands;  // "2.4 GHz", "5 GHz", "6 GHz", sorted
  std::string security;            // "open", "WPA", "WPA2", "WPA3", "WPA2/WPA3" or "secured"

  bool operator==(const WifiNetwork&) const = default;
  ordered_json to_json() const;
};

struct WifiScan {
  std::vector<WifiNetwork> networks;
  bool redacted = false;  // a name was withheld (no location access)
  std::vector<std::string> known;
  std::string interface;

  ordered_json to_json() const;
};

// The system profiler's Wi-Fi report (SPAirPortDataType, JSON) as networks,
// merged by name and ordered: current first, then the strongest. Never fails:
// unreadable input gives the empty result. `known` stays empty.
WifiScan parse_airport_json(std::string_view report);

// The first word of a "-61 dBm / -92 dBm" text as a signed 32-bit number.
std::optional<std::int32_t> parse_signal(std::string_view text);

// networksetup -listpreferredwirelessnetworks: every line after its
// "Preferred networks on …" heading, trimmed, empty ones dropped; nothing
// from an answer without that heading.
std::vector<std::string> parse_preferred_networks(std::string_view output);

// Runs the system profiler, then networksetup for the preferred networks.
// Fails only when the system profiler cannot be started.
Result<WifiScan> wifi_scan(const Tools& tools);

}  // namespace kiln
