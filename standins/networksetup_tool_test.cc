#include "standins/networksetup_tool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "base/files.h"
#include "platform/process.h"
#include "platform/tools.h"
#include "settings/wifi_scan.h"
#include "tests/support/fake_program.h"
#include "tests/support/temp_dir.h"

namespace kiln::standin {
namespace {

using kiln::testing::FakeProgram;
using kiln::testing::TempDir;

// The device listing that is_wifi's lookup runs before every verb that names a device.
const std::vector<std::string> kDeviceList = {"-t", "-f", "DEVICE,TYPE", "device"};
// The scan that -getairportnetwork runs for wlan0, without asking for a rescan.
const std::vector<std::string> kScanOfWlan0 = {
    "-t", "-f", "IN-USE,SSID,CHAN,FREQ,SIGNAL,SECURITY", "device", "wifi", "list", "ifname", "wlan0", "--rescan", "no"};
const std::string kNotWifi = "eth0 is not a Wi-Fi interface.\n** Error: Error obtaining wireless information.\n";
const std::string kWrongPassword =
    "Failed to join network Cafe.\nError: -3900  The operation couldn\u2019t be completed. "
    "(com.apple.wifi.apple80211API.error error -3900.)\n";

struct ToolRun {
  int status;
  std::string out, err;
};

// Runs the tool with input as its standard input and returns the status and both streams.
ToolRun networksetup(const std::string& nmcli, const std::vector<std::string>& args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  const int status = networksetup_main(args, nmcli, in, out, err);
  return {status, out.str(), err.str()};
}

TEST(NetworksetupTool, ListsWifiAndEthernetPorts) {
  TempDir dir;
  FakeProgram nmcli(dir.path(), "nmcli");
  // Terse output escapes colons inside values; the p2p and loopback blocks must not appear as
  // ports.
  nmcli.on({"-t", "-f", "GENERAL.DEVICE,GENERAL.TYPE,GENERAL.HWADDR", "device", "show"},
           {"GENERAL.DEVICE:wlan0\nGENERAL.TYPE:wifi\nGENERAL.HWADDR:AA\\:BB\\:CC\\:DD\\:EE\\:01\n\n"
            "GENERAL.DEVICE:p2p-dev-wlan0\nGENERAL.TYPE:wifi-p2p\nGENERAL.HWADDR:\n\n"
            "GENERAL.DEVICE:eth0\nGENERAL.TYPE:ethernet\nGENERAL.HWADDR:AA\\:BB\\:CC\\:DD\\:EE\\:02\n\n"
            "GENERAL.DEVICE:lo\nGENERAL.TYPE:loopback\nGENERAL.HWADDR:00\\:00\\:00\\:00\\:00\\:00\n"});
  const ToolRun got = networksetup(nmcli.path(), {"-listallhardwareports"});
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.out,
            "\nHardware Port: Wi-Fi\nDevice: wlan0\nEthernet Address: aa:bb:cc:dd:ee:01\n"
            "\nHardware Port: Ethernet\nDevice: eth0\nEthernet Address: aa:bb:cc:dd:ee:02\n"
            "\nVLAN Configurations\n===================\n");
  EXPECT_EQ(got.err, "");

  // Without NetworkManager there are no ports to list.
  FakeProgram stopped(dir.path(), "stopped-nmcli");
  // Any call not matched by an on() rule gets this answer: nothing on standard output, exit status
  // 8, and the message on standard error.
  stopped.otherwise({"", 8, "Error: NetworkManager is not running.\n"});
  // A stopped NetworkManager and a missing nmcli both give just the VLAN trailer, with nothing on
  // err.
  for (const auto& program : {stopped.path(), dir / "missing/nmcli"}) {
    const ToolRun none = networksetup(program, {"-listallhardwareports"});
    EXPECT_EQ(none.status, 0) << program;
    EXPECT_EQ(none.out, "\nVLAN Configurations\n===================\n") << program;
    EXPECT_EQ(none.err, "") << program;
  }
}

TEST(NetworksetupTool, NamesTheCurrentNetwork) {
  TempDir dir;
  FakeProgram nmcli(dir.path(), "nmcli");
  nmcli.on(kDeviceList, {"wlan0:wifi\neth0:ethernet\n"});
  struct Case {
    const char* name;
    std::string device;
    FakeProgram::Answer scan;
    std::string out;
  };
  // In the scan lines a "*" in the first field marks the network in use, and "Home\:Net" is an
  // escaped SSID "Home:Net".
  const Case cases[] = {
      {"joined",
       "wlan0",
       {" :Cafe:36:5180 MHz:40:WPA2\n*:Home\\:Net:6:2437 MHz:70:WPA2\n"},
       "Current Wi-Fi Network: Home:Net\n"},
      {"not joined", "wlan0", {" :Cafe:36:5180 MHz:40:WPA2\n"}, "You are not associated with an AirPort network.\n"},
      {"joined to a hidden network",
       "wlan0",
       {"*::6:2437 MHz:70:WPA2\n"},
       "You are not associated with an AirPort network.\n"},
      {"not a Wi-Fi device", "eth0", {}, kNotWifi},
  };
  for (const auto& c : cases) {
    // Each case swaps in its own scan answer; the device list stays matched by the on() rule.
    nmcli.otherwise(c.scan);
    const ToolRun got = networksetup(nmcli.path(), {"-getairportnetwork", c.device});
    EXPECT_EQ(got.status, 0) << c.name;
    EXPECT_EQ(got.out, c.out) << c.name;
    EXPECT_EQ(got.err, "") << c.name;
  }
  // Three scans for the wlan0 cases; the eth0 case stops after the device list.
  EXPECT_EQ(nmcli.calls(), (FakeProgram::Calls{kDeviceList, kScanOfWlan0, kDeviceList, kScanOfWlan0, kDeviceList,
                                               kScanOfWlan0, kDeviceList}));

  // With no nmcli there are no Wi-Fi devices, so even eth0 gets the not-Wi-Fi text, and err stays
  // empty.
  const ToolRun without = networksetup(dir / "missing/nmcli", {"-getairportnetwork", "eth0"});
  EXPECT_EQ(without.out, kNotWifi);
  EXPECT_EQ(without.err, "");
}

TEST(NetworksetupTool, JoinsWithThePasswordKeptOutOfEveryArgv) {
  TempDir dir;
  FakeProgram nmcli(dir.path(), "nmcli");
  nmcli.on(kDeviceList, {"wlan0:wifi\neth0:ethernet\n"});
  struct Case {
    const char* name;
    FakeProgram::Answer answer;
    std::string out;
  };
  // Each case pairs nmcli's answer (output, exit status, error text) with what the tool must
  // print; every case still returns 0.
  const Case cases[] = {
      {"joined", {"Device 'wlan0' successfully activated with 'c0ffee'.\n"}, ""},
      {"not in range", {"", 10, "Error: No network with SSID 'Cafe' found.\n"}, "Could not find network Cafe.\n"},
      {"wrong password",
       {"", 4, "Error: Connection activation failed: Secrets were required, but not provided.\n"},
       kWrongPassword},
      {"another failure",
       {"", 4, "Error: Connection activation failed: No suitable device found for this connection.\n"},
       "** Error: Connection activation failed: No suitable device found for this connection.\n"},
  };
  // The blank and colon would need care on a command line; here the password only travels on
  // standard input.
  const std::string password = "correct horse:battery";
  for (const auto& c : cases) {
    nmcli.otherwise(c.answer);
    const ToolRun got = networksetup(nmcli.path(), {"-setairportnetwork", "wlan0", "Cafe", password});
    EXPECT_EQ(got.status, 0) << c.name;
    EXPECT_EQ(got.out, c.out) << c.name;
    EXPECT_EQ(got.err, "") << c.name;
  }
  const std::vector<std::string> join = {"--wait",  "20",   "--ask",  "device", "wifi",
                                         "connect", "Cafe", "ifname", "wlan0"};
  const auto calls = nmcli.calls();
  // Each join is preceded by a device check, and each one carries --ask.
  EXPECT_EQ(calls, (FakeProgram::Calls{kDeviceList, join, kDeviceList, join, kDeviceList, join, kDeviceList, join}));
  // No recorded argument contains any part of the password.
  for (const auto& argv : calls) {
    for (const auto& arg : argv) EXPECT_EQ(arg.find("horse"), std::string::npos) << arg;
  }

  // Without a password, or with an empty one: an open network, nothing asked.
  for (const auto& args : std::vector<std::vector<std::string>>{{"-setairportnetwork", "wlan0", "Lab"},
                                                                {"-setairportnetwork", "wlan0", "Lab", ""}}) {
    // An empty answer is a successful connect, so nothing is printed.
    nmcli.otherwise({});
    EXPECT_EQ(networksetup(nmcli.path(), args).out, "");
    // Without a password the call has no --ask, so nmcli is sent no secret.
    EXPECT_EQ(nmcli.calls().back(),
              (std::vector<std::string>{"--wait", "20", "device", "wifi", "connect", "Lab", "ifname", "wlan0"}));
  }

  const ToolRun elsewhere = networksetup(nmcli.path(), {"-setairportnetwork", "eth0", "Cafe", password});
  EXPECT_EQ(elsewhere.out, kNotWifi);
  // A non-Wi-Fi device stops after the device check; no connect is attempted.
  EXPECT_EQ(nmcli.calls().back(), kDeviceList);
}

// The password reaches nmcli's prompt on its standard input, whether it came
// on our command line (as macOS's tool takes it) or on our standard input.
TEST(NetworksetupTool, HandsThePasswordToNmclisPrompt) {
  TempDir dir;
  const std::string seen = dir / "stdin";
  // The script records its standard input only when asked to connect, and otherwise lists wlan0 as
  // a Wi-Fi device.
  const std::string nmcli = dir.write("nmcli",
                                      "#!/usr/bin/env python3\n"
                                      "import sys\n"
                                      "if 'connect' in sys.argv:\n"
                                      "    open(" +
                                          json(seen).dump() +
                                          ", 'wb').write(sys.stdin.buffer.read())\n"
                                          "else:\n"
                                          "    print('wlan0:wifi')\n");
  // The script must be executable for the tool to run it as nmcli.
  ASSERT_EQ(::chmod(nmcli.c_str(), 0755), 0);
  struct Case {
    const char* name;
    std::string password_argument, input;
  } cases[] = {{"on the command line", "s3cret pass", ""},
               {"on standard input", "-", "s3cret pass\n"},
               {"on standard input without a line feed", "-", "s3cret pass"}};
  for (const auto& c : cases) {
    std::remove(seen.c_str());
    const ToolRun got = networksetup(nmcli, {"-setairportnetwork", "wlan0", "Cafe", c.password_argument}, c.input);
    EXPECT_EQ(got.status, 0) << c.name;
    EXPECT_EQ(got.out, "") << c.name;
    // All three reach nmcli as the same single line with exactly one line feed.
    EXPECT_EQ(read_file(seen).value_or(""), "s3cret pass\n") << c.name;
  }
}

TEST(NetworksetupTool, ListsSavedWifiConnections) {
  TempDir dir;
  FakeProgram nmcli(dir.path(), "nmcli");
  nmcli.on(kDeviceList, {"wlan0:wifi\neth0:ethernet\n"});
  // Saved names include an escaped colon and blanks at both ends; only 802-11-wireless rows should
  // be listed.
  nmcli.on({"-t", "-f", "NAME,TYPE", "connection", "show"},
           {"Home\\:Net:802-11-wireless\nWired connection 1:802-3-ethernet\n Cafe :802-11-wireless\nlo:loopback\n"});
  const ToolRun got = networksetup(nmcli.path(), {"-listpreferredwirelessnetworks", "wlan0"});
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.out, "Preferred networks on wlan0:\n\tHome:Net\n\t Cafe \n");
  // The settings parser reads this output back into names, with the blanks around Cafe not kept.
  EXPECT_EQ(parse_preferred_networks(got.out), (std::vector<std::string>{"Home:Net", "Cafe"}));

  EXPECT_EQ(networksetup(nmcli.path(), {"-listpreferredwirelessnetworks", "eth0"}).out, kNotWifi);
}

TEST(NetworksetupTool, RefusesOtherVerbsAndArgumentCounts) {
  TempDir dir;
  FakeProgram nmcli(dir.path(), "nmcli");
  // Empty arguments, wrong counts for each verb, and a verb the tool does not have.
  for (const auto& args : std::vector<std::vector<std::string>>{{},
                                                                {"-listallhardwareports", "wlan0"},
                                                                {"-getairportnetwork"},
                                                                {"-setairportnetwork", "wlan0"},
                                                                {"-setairportnetwork", "wlan0", "a", "b", "c"},
                                                                {"-setairportpower", "wlan0", "off"}}) {
    const ToolRun got = networksetup(nmcli.path(), args);
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out, "");
    EXPECT_TRUE(got.err.starts_with("usage: networksetup ")) << got.err;
  }
  // Refused arguments never reach nmcli, not even for the device check.
  EXPECT_TRUE(nmcli.calls().empty());
}

TEST(NetworksetupTool, TheToolTableFindsItAmongTheBuiltStandins) {
  auto done = run({Tools::for_this_machine().value().networksetup, "-listallhardwareports"});
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_TRUE(done->status.success()) << done->status.describe();
  EXPECT_TRUE(done->out.ends_with("\nVLAN Configurations\n===================\n")) << done->out;
}

}  // namespace
}  // namespace kiln::standin
