#include "settings/wifi_scan.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>

#include "base/text.h"
#include "platform/process.h"

namespace kiln {
namespace {

// A missing key or one of another JSON type counts as absent.
const json* member(const json& object, const char* key, json::value_t type) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  if (it == object.end() || it->type() != type) return nullptr;
  return &*it;
}

std::string text_member(const json& object, const char* key) {
  const json* value = member(object, key, json::value_t::string);
  return value ? value->get<std::string>() : std::string();
}

std::optional<std::string> band_of(std::string_view channel) {
  const std::string lower = ascii_lower(channel);
  if (lower.find("6ghz") != std::string::npos) return "6 GHz";
  if (lower.find("5ghz") != std::string::npos) return "5 GHz";
  if (lower.find("2ghz") != std::string::npos || lower.find("2.4ghz") != std::string::npos) return "2.4 GHz";
  return std::nullopt;
}

std::string security_label(std::string_view mode) {
  const std::string lower = ascii_lower(mode);
  const auto has = [&lower](const char* word) { return lower.find(word) != std::string::npos; };
  if (lower.empty() || has("none") || has("open")) return "open";
  if (has("wpa3") && has("wpa2")) return "WPA2/WPA3";
  if (has("wpa3")) return "WPA3";
  if (has("wpa2")) return "WPA2";
  if (has("wpa")) return "WPA";
  return "secured";
}

// The scan being built, with an index by name: a report may list thousands
// of sightings.
struct Builder {
  WifiScan scan;
  std::unordered_map<std::string, std::size_t> by_name;
};

void add_sighting(Builder& builder, const json& network, bool current) {
  WifiScan& scan = builder.scan;
  const std::string name = text_member(network, "_name");
  if (name.empty() || name.find("redacted") != std::string::npos) {
    scan.redacted = true;
    return;
  }
  // A network object without a security mode is taken to be WPA.
  const json* mode_value = member(network, "spairport_security_mode", json::value_t::string);
  const std::string mode = mode_value ? mode_value->get<std::string>() : "wpa";
  const auto band = band_of(text_member(network, "spairport_network_channel"));
  const auto signal = parse_signal(text_member(network, "spairport_signal_noise"));

  if (const auto seen = builder.by_name.find(name); seen != builder.by_name.end()) {
    WifiNetwork& listed = scan.networks[seen->second];
    if (band && std::find(listed.bands.begin(), listed.bands.end(), *band) == listed.bands.end()) {
      listed.bands.insert(std::upper_bound(listed.bands.begin(), listed.bands.end(), *band), *band);
    }
    listed.current = listed.current || current;
    if (listed.signal && signal) listed.signal = std::max(*listed.signal, *signal);
    return;
  }
  WifiNetwork added;
  added.ssid = name;
  added.secure = !mode.empty() && mode.find("none") == std::string::npos;
  added.signal = signal;
  added.current = current;
  if (band) added.bands.push_back(*band);
  added.security = security_label(mode);
  builder.by_name.emplace(name, scan.networks.size());
  scan.networks.push_back(std::move(added));
}

void add_list(Builder& builder, const json& interface, const char* key) {
  const json* list = member(interface, key, json::value_t::array);
  if (!list) return;
  for (const auto& network : *list) add_sighting(builder, network, false);
}

}  // namespace

ordered_json WifiNetwork::to_json() const {
  return ordered_json{
      {"ssid", ssid},       {"secure", secure}, {"signal", signal ? ordered_json(*signal) : ordered_json(nullptr)},
      {"current", current}, {"bands", bands},   {"security", security}};
}

ordered_json WifiScan::to_json() const {
  ordered_json list = ordered_json::array();
  for (const auto& network : networks) list.push_back(network.to_json());
  return ordered_json{
      {"networks", std::move(list)}, {"redacted", redacted}, {"known", known}, {"interface", interface}};
}

WifiScan parse_airport_json(std::string_view report) {
  const json document = json::parse(report, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return {};
  const json* data = member(document, "SPAirPortDataType", json::value_t::array);
  if (!data || data->empty()) return {};
  const json* interfaces = member(data->front(), "spairport_airport_interfaces", json::value_t::array);
  if (!interfaces) return {};

  Builder builder;
  for (const auto& interface : *interfaces) {
    if (builder.scan.interface.empty()) builder.scan.interface = text_member(interface, "_name");
    // The current network's entry names nothing when the computer is not joined.
    const json* current = member(interface, "spairport_current_network_information", json::value_t::object);
    if (current && !text_member(*current, "_name").empty()) add_sighting(builder, *current, true);
    add_list(builder, interface, "spairport_airport_other_local_wireless_networks");
    add_list(builder, interface, "spairport_airport_local_wireless_networks");
  }
  WifiScan scan = std::move(builder.scan);
  if (scan.networks.size() >= 2) {
    std::stable_sort(scan.networks.begin(), scan.networks.end(), [](const WifiNetwork& a, const WifiNetwork& b) {
      if (a.current != b.current) return a.current;
      if (a.signal.has_value() != b.signal.has_value()) return a.signal.has_value();
      return a.signal.has_value() && *a.signal > *b.signal;
    });
  }
  return scan;
}

std::optional<std::int32_t> parse_signal(std::string_view text) {
  const auto words = split_whitespace(text);
  if (words.empty()) return std::nullopt;
  std::string_view word = words.front();
  // from_chars takes a "-" but not a "+".
  if (word.starts_with('+')) {
    word.remove_prefix(1);
    if (word.starts_with('-')) return std::nullopt;
  }
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size() || word.empty()) return std::nullopt;
  return value;
}

std::vector<std::string> parse_preferred_networks(std::string_view output) {
  std::vector<std::string> names;
  const auto all = lines(output);
  // An answer without the list's heading is an error message ("en0 is not a
  // Wi-Fi interface." and its "** Error: …" line), not networks.
  if (all.empty() || !trim(all[0]).starts_with("Preferred networks on")) return names;
  for (std::size_t i = 1; i < all.size(); ++i) {
    const auto name = trim(all[i]);
    if (!name.empty()) names.emplace_back(name);
  }
  return names;
}

Result<WifiScan> wifi_scan(const Tools& tools) {
  auto profiler = run({tools.system_profiler, "SPAirPortDataType", "-json"});
  if (!profiler) return fail("system_profiler: " + profiler.error());
  WifiScan scan = parse_airport_json(lossy_utf8(profiler->out));
  if (scan.interface.empty()) scan.interface = "en0";
  if (auto preferred = run({tools.networksetup, "-listpreferredwirelessnetworks", scan.interface})) {
    scan.known = parse_preferred_networks(lossy_utf8(preferred->out));
  }
  return scan;
}

}  // namespace kiln
