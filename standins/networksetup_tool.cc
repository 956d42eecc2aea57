/*
 * Answers networksetup's Wi-Fi verbs by running nmcli and rewording its terse output as macOS
 * texts. networksetup_main picks a verb by name and exact argument count; anything else gets the
 * usage text and status 1. Every verb taking a device first checks it with is_wifi and answers a
 * non-Wi-Fi device with not_wifi. Each verb function returns 0; nmcli failures show only in the
 * text or on err.
 */
#include "standins/networksetup_tool.h"

#include <algorithm>
#include <istream>
#include <optional>
#include <string_view>

#include "base/text.h"
#include "base/wipe.h"
#include "standins/nmcli.h"

namespace kiln::standin {
namespace {

// macOS's answers to a device that is not a Wi-Fi device.
int not_wifi(const std::string& device, std::ostream& out) {
  // Both lines go to out, not err, with status 0, which is exactly what the tests expect.
  out << device << " is not a Wi-Fi interface.\n** Error: Error obtaining wireless information.\n";
  return 0;
}

bool is_wifi(const std::string& nmcli, const std::string& device, std::ostream& err) {
  std::string note;
  // A note from the lookup reaches err without changing the answer; an empty device list makes
  // every device not Wi-Fi.
  const auto devices = wifi_devices(nmcli, &note);
  if (!note.empty()) err << "networksetup: " << note << "\n";
  return std::find(devices.begin(), devices.end(), device) != devices.end();
}

// Blocks of "GENERAL.DEVICE:", "GENERAL.TYPE:", "GENERAL.HWADDR:" lines.
int list_hardware_ports(const std::string& nmcli, std::ostream& out, std::ostream& err) {
  auto shown = run_nmcli(nmcli, {"-t", "-f", "GENERAL.DEVICE,GENERAL.TYPE,GENERAL.HWADDR", "device", "show"});
  // When network_manager_absent accepts the error (NetworkManager not running, or no nmcli at all
  // in the tests), nothing is reported and only the VLAN trailer is printed.
  if (!shown && !network_manager_absent(nmcli, shown.error())) {
    err << "networksetup: " << shown.error() << "\n";
  }
  std::string device, type, address;
  // Prints the collected block, then clears it. It runs at each new GENERAL.DEVICE and once after
  // the loop, so the last block is not lost; a "wifi-p2p" or "loopback" block gets no name and is
  // dropped.
  const auto port = [&]() {
    // Only the ports a Mac would name the same way.
    const std::string name = type == "wifi" ? "Wi-Fi" : type == "ethernet" ? "Ethernet" : "";
    if (!name.empty() && !device.empty()) {
      out << "\nHardware Port: " << name << "\nDevice: " << device << "\nEthernet Address: " << address << "\n";
    }
    device.clear(), type.clear(), address.clear();
  };
  const std::string listing = shown.value_or("");
  for (const auto line : lines(listing)) {
    const auto fields = split_terse(line);
    if (fields.size() < 2) continue;
    if (fields[0] == "GENERAL.DEVICE") {
      port();
      device = fields[1];
    } else if (fields[0] == "GENERAL.TYPE") {
      type = fields[1];
    } else if (fields[0] == "GENERAL.HWADDR") {
      // An escaped address "AA\:BB\:…\:01" arrives as "AA:BB:…:01" and is printed as "aa:bb:…:01".
      address = ascii_lower(fields[1]);
    }
  }
  port();
  out << "\nVLAN Configurations\n===================\n";
  return 0;
}

int get_network(const std::string& nmcli, const std::string& device, std::ostream& out, std::ostream& err) {
  if (!is_wifi(nmcli, device, err)) return not_wifi(device, out);
  auto scanned = access_points(nmcli, device);
  if (!scanned) err << "networksetup: " << scanned.error() << "\n";
  // A failed scan counts as no access points, so the answer becomes "not associated".
  const auto points = scanned.value_or({});
  const auto in_use =
      std::find_if(points.begin(), points.end(), [](const AccessPoint& p) { return p.in_use && !p.ssid.empty(); });
  if (in_use == points.end()) {
    out << "You are not associated with an AirPort network.\n";
    return 0;
  }
  out << "Current Wi-Fi Network: " << in_use->ssid << "\n";
  return 0;
}

// The password goes to nmcli's standard input (its --ask prompt), never on
// its command line, where every user of the machine could read it.
int join(const std::string& nmcli, const std::string& device, const std::string& ssid,
         const std::optional<std::string>& password, std::ostream& out, std::ostream& err) {
  if (!is_wifi(nmcli, device, err)) return not_wifi(device, out);
  std::vector<std::string> args = {"--wait", "20"};
  // With --ask, nmcli prompts for the secret, which is answered by the password plus a line feed
  // on its standard input.
  if (password) args.push_back("--ask");
  args.insert(args.end(), {"device", "wifi", "connect", ssid, "ifname", device});
  auto joined = run_nmcli(nmcli, args, password ? std::optional<std::string>(*password + "\n") : std::nullopt);
  if (joined) return 0;
  // The outcome is chosen by lowercased substrings of nmcli's error text; the first match wins.
  const std::string message = ascii_lower(joined.error());
  if (message.find("no network with ssid") != std::string::npos) {
    out << "Could not find network " << ssid << ".\n";
  } else if (message.find("secrets were required") != std::string::npos ||
             message.find("no-secrets") != std::string::npos || message.find("password") != std::string::npos) {
    out << "Failed to join network " << ssid
        << ".\nError: -3900  The operation couldn\u2019t be completed. (com.apple.wifi.apple80211API.error error "
           "-3900.)\n";
  } else {
    std::string_view reason = joined.error();
    // Drops nmcli's own "Error: " so the line reads "** Error: Connection activation failed: …"
    // rather than repeating it.
    if (reason.starts_with("Error: ")) reason.remove_prefix(7);
    out << "** Error: " << reason << "\n";
  }
  return 0;
}

// Saved Wi-Fi connection profiles, by name.
int list_preferred(const std::string& nmcli, const std::string& device, std::ostream& out, std::ostream& err) {
  if (!is_wifi(nmcli, device, err)) return not_wifi(device, out);
  auto saved = run_nmcli(nmcli, {"-t", "-f", "NAME,TYPE", "connection", "show"});
  if (!saved) err << "networksetup: " << saved.error() << "\n";
  out << "Preferred networks on " << device << ":\n";
  const std::string listing = saved.value_or("");
  for (const auto line : lines(listing)) {
    const auto fields = split_terse(line);
    // Only wireless profiles count; the name is printed as nmcli gave it, so " Cafe " keeps its
    // blanks.
    if (fields.size() >= 2 && fields[1] == "802-11-wireless") out << "\t" << fields[0] << "\n";
  }
  return 0;
}

// The first line of standard input, without its line feed.
std::string password_from(std::istream& in) {
  std::string line;
  // getline stops at the line feed, or at end of input if there is none; join adds one line feed
  // back either way.
  std::getline(in, line);
  return line;
}

}  // namespace

int networksetup_main(const std::vector<std::string>& args, const std::string& nmcli, std::istream& in,
                      std::ostream& out, std::ostream& err) {
  const std::string verb = args.empty() ? "" : args[0];
  // Argument counts are exact; an extra or missing argument falls through to the usage text.
  if (verb == "-listallhardwareports" && args.size() == 1) return list_hardware_ports(nmcli, out, err);
  if (verb == "-getairportnetwork" && args.size() == 2) return get_network(nmcli, args[1], out, err);
  if (verb == "-setairportnetwork" && (args.size() == 3 || args.size() == 4)) {
    // "-": the password comes on standard input, which no other user can
    // read, unlike a command line. An empty password is no password, as for
    // an open network.
    std::string password = args.size() == 4 ? args[3] : "";
    if (password == "-") password = password_from(in);
    const int status =
        join(nmcli, args[1], args[2], password.empty() ? std::nullopt : std::optional<std::string>(password), out, err);
    // The local copy goes to wipe once join has returned, whatever its outcome.
    wipe(password);
    return status;
  }
  if (verb == "-listpreferredwirelessnetworks" && args.size() == 2) return list_preferred(nmcli, args[1], out, err);
  err << "usage: networksetup -listallhardwareports | -getairportnetwork <device> | "
         "-setairportnetwork <device> <network> [<password> | -] | -listpreferredwirelessnetworks <device>\n";
  return 1;
}

}  // namespace kiln::standin
