#pragma once

// NetworkManager's command-line client, which our system_profiler and
// networksetup ask about Wi-Fi. It is started by path so that tests can
// play recorded answers through a fake; without NetworkManager (no nmcli, or
// the service not running) there is simply no Wi-Fi.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace kiln::standin {

inline constexpr const char* kNmcli = "/usr/bin/nmcli";

// The fields of one line of `nmcli -t` output: ":" separates them, and a
// field's own ":" and "\" come escaped as "\:" and "\\".
std::vector<std::string> split_terse(std::string_view line);

// Runs `nmcli` with English messages; its standard output on success,
// otherwise its message (standard error, or why it could not start).
// `input` is written to its standard input.
Result<std::string> run_nmcli(const std::string& nmcli, const std::vector<std::string>& args,
                              std::optional<std::string> input = std::nullopt);

// Is `message` (from run_nmcli) about nmcli not being installed or
// NetworkManager not running? Both just mean no Wi-Fi here.
bool network_manager_absent(const std::string& nmcli, std::string_view message);

// Names of the Wi-Fi devices, in NetworkManager's order; none without
// NetworkManager. `note` gets the message of a failure other than a missing
// or stopped NetworkManager.
std::vector<std::string> wifi_devices(const std::string& nmcli, std::string* note);

// One network a device sees (one line per access point, so a name may
// repeat). A hidden network has an empty name.
struct AccessPoint {
  bool in_use = false;
  std::string ssid;
  std::string channel;
  int frequency_mhz = 0;  // 0 when not reported
  int signal_percent = 0;
  std::string security;  // as nmcli writes it: "", "WPA2", "WPA1 WPA2", "WPA3", "WEP", ...
};

// The access points in the device's last scan (no new scan: that takes
// seconds and the caller is waiting).
Result<std::vector<AccessPoint>> access_points(const std::string& nmcli, const std::string& device);

}  // namespace kiln::standin
