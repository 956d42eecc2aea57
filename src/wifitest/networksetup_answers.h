#pragma once

// Reading networksetup's answers about the Wi-Fi device and its network.

#include <optional>
#include <string>
#include <string_view>

namespace kiln {

// The device of the first Wi-Fi ("Wi-Fi" or "AirPort") port in the output of
// `networksetup -listallhardwareports`, if any.
std::optional<std::string> wifi_device(std::string_view listing);

// The network named by `networksetup -getairportnetwork {device}`; none when
// the Mac is on no network or macOS withholds the name.
std::optional<std::string> current_network(std::string_view answer);

}  // namespace kiln
