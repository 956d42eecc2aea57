// The system profiler's Wi-Fi report (SPAirPortDataType, JSON) as the
// networks the settings form offers.

#include <set>
#include <string>

#include "base/json.h"
#include "fuzz/must.h"
#include "settings/wifi_scan.h"

using kiln::fuzz::must;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view report(reinterpret_cast<const char*>(data), size);
  const auto scan = kiln::parse_airport_json(report);
  must(scan.known.empty(), "the report alone names no known networks");
  static const std::set<std::string> kSecurity = {"open", "WPA", "WPA2", "WPA3", "WPA2/WPA3", "secured"};
  static const std::set<std::string> kBands = {"2.4 GHz", "5 GHz", "6 GHz"};
  std::set<std::string> names;
  bool past_current = false;
  for (const auto& network : scan.networks) {
    must(!network.ssid.empty(), "a network has a name");
    must(names.insert(network.ssid).second, "networks are merged by name");
    must(kSecurity.contains(network.security), "the security is one of the known labels");
    // The label also reads "open" in the mode, the flag only "none", so a mode
    // naming "open" is labelled open and still counts as secure.
    must(network.secure || network.security == "open", "a network that is not secure is labelled open");
    must(std::set<std::string>(network.bands.begin(), network.bands.end()).size() == network.bands.size(),
         "each band is named once");
    for (const auto& band : network.bands) must(kBands.contains(band), "a band is one of the known bands");
    must(!(past_current && network.current), "the current network comes first");
    past_current = past_current || !network.current;
  }
  // The page receives it as JSON whatever bytes the names hold.
  must(!kiln::compact(scan.to_json()).empty(), "the scan becomes JSON");

  if (const auto signal = kiln::parse_signal(report)) {
    must(report.find(std::to_string(*signal < 0 ? -static_cast<std::int64_t>(*signal) : *signal)) !=
             std::string_view::npos,
         "a signal is written in the text");
  }
  return 0;
}
