/*
 * Reads networksetup's plain-text answers line by line, trimming each line. It returns the first
 * match or none.
 */
#include "wifitest/networksetup_answers.h"

#include "base/text.h"

namespace kiln {

std::optional<std::string> wifi_device(std::string_view listing) {
  constexpr std::string_view kPort = "Hardware Port:";
  constexpr std::string_view kDevice = "Device:";
  bool in_wifi_port = false;
  for (const auto raw : lines(listing)) {
    const auto line = trim(raw);
    if (line.starts_with(kPort)) {
      const auto kind = trim(line.substr(kPort.size()));
      // Each "Hardware Port:" line resets the flag, so a Device line counts only inside a Wi-Fi or
      // AirPort block. The match is exact, so "Wi-Fi 2" does not count.
      in_wifi_port = kind == "Wi-Fi" || kind == "AirPort";
    } else if (in_wifi_port && line.starts_with(kDevice)) {
      const auto device = trim(line.substr(kDevice.size()));
      // An empty Device line is skipped, and a later one in the same block can still match.
      if (!device.empty()) return std::string(device);
    }
  }
  return std::nullopt;
}

std::optional<std::string> current_network(std::string_view answer) {
  constexpr std::string_view kCurrent = "Current Wi-Fi Network:";
  for (const auto raw : lines(answer)) {
    const auto line = trim(raw);
    if (!line.starts_with(kCurrent)) continue;
    const auto name = trim(line.substr(kCurrent.size()));
    // The first such line decides; an empty or withheld name returns none without reading on.
    if (name.empty() || name.find("redacted") != std::string_view::npos) return std::nullopt;
    return std::string(name);
  }
  return std::nullopt;
}

}  // namespace kiln
