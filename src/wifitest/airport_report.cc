/*
 * Parses the system profiler's JSON Wi-Fi report into the network names it lists. Any shape it
 * does not expect makes that part list nothing instead of failing. The text is parsed without
 * exceptions, and only the first entry of "SPAirPortDataType" is read. Each interface in it gives
 * its joined network, then its two arrays of nearby networks. Every sighting goes through add,
 * which either appends the name or only sets the redacted flag.
 */
#include "wifitest/airport_report.h"

#include "base/json.h"

namespace kiln {
namespace {

// A missing name, or one of another JSON type, counts as empty.
std::string name_of(const json& network) {
  if (!network.is_object()) return "";
  const auto it = network.find("_name");
  return it != network.end() && it->is_string() ? it->get<std::string>() : "";
}

// Returns a pointer into `object`, so it is valid only while `object` lives; null when `object` is
// not an object or `key` is absent or not an array.
const json* array_at(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it != object.end() && it->is_array() ? &*it : nullptr;
}

void add(ListedNetworks& listed, std::string name) {
  // The match is case-sensitive: "<redacted>" marks the report while "REDACTED" is kept as an
  // ordinary name.
  if (name.empty() || name.find("redacted") != std::string::npos) {
    listed.redacted = true;
    return;
  }
  listed.names.push_back(std::move(name));
}

}  // namespace

ListedNetworks listed_networks(std::string_view report) {
  ListedNetworks listed;
  // No callback and exceptions off: malformed text gives a discarded value instead of throwing.
  const json parsed = json::parse(report, nullptr, false);
  if (parsed.is_discarded()) return listed;
  const json* data = array_at(parsed, "SPAirPortDataType");
  if (data == nullptr || data->empty()) return listed;
  const json* interfaces = array_at(data->front(), "spairport_airport_interfaces");
  if (interfaces == nullptr) return listed;
  for (const auto& interface : *interfaces) {
    if (!interface.is_object()) continue;
    // The joined network; without a name it is no sighting at all.
    if (const auto it = interface.find("spairport_current_network_information"); it != interface.end()) {
      if (auto name = name_of(*it); !name.empty()) add(listed, std::move(name));
    }
    for (const char* key :
         {"spairport_airport_other_local_wireless_networks", "spairport_airport_local_wireless_networks"}) {
      if (const json* networks = array_at(interface, key)) {
        // A nameless entry here reaches add as "" and so marks the report redacted, unlike a
        // nameless current network.
        for (const auto& network : *networks) add(listed, name_of(network));
      }
    }
  }
  return listed;
}

}  // namespace kiln
