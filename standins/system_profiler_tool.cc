/*
 * Builds the Wi-Fi report in macOS's JSON shape from nmcli. airport_report asks for the Wi-Fi
 * devices, interface_json lists each device's access points, and network_json turns each point
 * into a network entry. Failures from nmcli go into one note string, which system_profiler_main
 * writes to the error stream while still printing the report and exiting 0.
 */
#include "standins/system_profiler_tool.h"

#include <algorithm>

#include "base/json.h"

namespace kiln::standin {
namespace {

// For example, 2437 MHz gives 2GHz, 5180 MHz gives 5GHz and 5955 MHz gives 6GHz.
std::string band_of(int frequency_mhz) {
  if (frequency_mhz >= 5925) return "6GHz";
  if (frequency_mhz >= 4900) return "5GHz";
  return "2GHz";
}

// macOS names the mode by its strongest protection, a WPA2/WPA3 mix as a
// transition mode.
std::string security_mode(const std::string& security) {
  const auto has = [&security](const char* word) { return security.find(word) != std::string::npos; };
  const std::string prefix = "spairport_security_mode_";
  const std::string kind = has("802.1X") ? "_enterprise" : "_personal";
  if (security.empty()) return prefix + "none";
  // The mix is tested before plain WPA3, so "WPA2 WPA3" becomes the transition mode, while "WPA1
  // WPA2" falls through to wpa2_personal.
  if (has("WPA3") && (has("WPA2") || has("WPA1"))) return prefix + "wpa3_transition";
  if (has("WPA3")) return prefix + "wpa3" + kind;
  if (has("WPA2")) return prefix + "wpa2" + kind;
  if (has("WPA1")) return prefix + "wpa" + kind;
  if (has("WEP")) return prefix + "wep";
  if (has("OWE")) return prefix + "owe";
  return prefix + "unknown";
}

ordered_json network_json(const AccessPoint& point) {
  ordered_json network = {{"_name", point.ssid}};
  if (!point.channel.empty()) {
    // The band is added only when nmcli gave a frequency.
    network["spairport_network_channel"] =
        point.frequency_mhz > 0 ? point.channel + " (" + band_of(point.frequency_mhz) + ")" : point.channel;
  }
  network["spairport_security_mode"] = security_mode(point.security);
  // nmcli reports no noise figure; -95 dBm is a typical noise floor.
  network["spairport_signal_noise"] = std::to_string(signal_dbm(point.signal_percent)) + " dBm / -95 dBm";
  return network;
}

ordered_json interface_json(const std::string& nmcli, const std::string& device, std::string* note) {
  ordered_json interface = {{"_name", device}};
  auto points = access_points(nmcli, device);
  if (!points) {
    // A device whose list fails keeps just its name. A later failure replaces the note left by an
    // earlier one.
    if (note) *note = points.error();
    return interface;
  }
  ordered_json others = ordered_json::array();
  for (const auto& point : *points) {
    // A hidden network has no name to offer, and an empty name would read as
    // one withheld for privacy.
    if (point.ssid.empty()) continue;
    // Only the first named point in use becomes the current network; any further one is listed
    // among the others.
    if (point.in_use && !interface.contains("spairport_current_network_information")) {
      interface["spairport_current_network_information"] = network_json(point);
    } else {
      others.push_back(network_json(point));
    }
  }
  // The others key is present even when its array is empty.
  interface["spairport_airport_other_local_wireless_networks"] = std::move(others);
  return interface;
}

}  // namespace

// Inverts -100 + 60 × percent / 100 using integer division: 70 gives -100 + 4200 / 100 = -58.
// Inputs are clamped, so 150 gives -40 and -5 gives -100.
int signal_dbm(int percent) { return -100 + std::clamp(percent, 0, 100) * 60 / 100; }

std::string airport_report(const std::string& nmcli, std::string* note) {
  ordered_json interfaces = ordered_json::array();
  for (const auto& device : wifi_devices(nmcli, note)) interfaces.push_back(interface_json(nmcli, device, note));
  const ordered_json report = {
      {"SPAirPortDataType", ordered_json::array({{{"spairport_airport_interfaces", std::move(interfaces)}}})}};
  return pretty(report) + "\n";
}

int system_profiler_main(const std::vector<std::string>& args, const std::string& nmcli, std::ostream& out,
                         std::ostream& err) {
  // Only exactly these two arguments, in this order, are answered.
  if (args != std::vector<std::string>{"SPAirPortDataType", "-json"}) {
    err << "usage: system_profiler SPAirPortDataType -json\n";
    return 1;
  }
  std::string note;
  out << airport_report(nmcli, &note);
  if (!note.empty()) err << "system_profiler: " << note << "\n";
  return 0;
}

}  // namespace kiln::standin
