/*
 * Runs system_profiler_main in process against a fake nmcli that answers set argument lists. Its
 * JSON is checked both directly and through parse_airport_json, so the report is held to the form
 * that parser reads. Further tests cover nmcli failures, refused arguments, the signal conversion
 * and finding the built tool.
 */
#include "standins/system_profiler_tool.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/json.h"
#include "platform/process.h"
#include "platform/tools.h"
#include "settings/wifi_scan.h"
#include "tests/support/fake_program.h"
#include "tests/support/temp_dir.h"

namespace kiln::standin {
namespace {

using kiln::testing::FakeProgram;
using kiln::testing::TempDir;

// These are the exact argument lists the fake answers. scan_of passes --rescan no, so the last
// scan is read rather than a new one started.
const std::vector<std::string> kDeviceList = {"-t", "-f", "DEVICE,TYPE", "device"};
std::vector<std::string> scan_of(const std::string& device) {
  return {"-t",       "-f", "IN-USE,SSID,CHAN,FREQ,SIGNAL,SECURITY", "device", "wifi", "list", "ifname", device,
          "--rescan", "no"};
}

// The report with an empty interface list, as for a machine without Wi-Fi.
const json kNoWifi = {{"SPAirPortDataType", json::array({{{"spairport_airport_interfaces", json::array()}}})}};

struct ToolRun {
  int status;
  std::string out, err;
};

ToolRun profile(const std::string& nmcli, const std::vector<std::string>& args = {"SPAirPortDataType", "-json"}) {
  std::ostringstream out, err;
  const int status = system_profiler_main(args, nmcli, out, err);
  return {status, out.str(), err.str()};
}

TEST(SystemProfilerTool, ReportsTheLastScanInTheFormTheScanParserReads) {
  TempDir dir;
  FakeProgram nmcli(dir.path(), "nmcli");
  nmcli.on(kDeviceList, {"wlan0:wifi\neth0:ethernet\nlo:loopback\n"});
  // Terse nmcli fields are split by colons, with a colon in a name escaped as "\:" and a backslash
  // as "\\". The third line has an empty SSID, a hidden network.
  nmcli.on(scan_of("wlan0"), {"*:Home\\:Net:6:2437 MHz:70:WPA2\n"
                              " :Cafe:36:5180 MHz:40:WPA1 WPA2\n"
                              " ::11:2462 MHz:55:WPA2\n"
                              " :Open Lab:1:5955 MHz:100:\n"
                              " :Mixed:149:5745 MHz:0:WPA2 WPA3\n"
                              " :Home\\:Net:40:5200 MHz:50:WPA2\n"
                              " :Back\\\\slash:6:2437 MHz:30:WEP\n"});
  const ToolRun got = profile(nmcli.path());
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.err, "");

  const auto report = json::parse(got.out);
  const auto& wlan0 = report["SPAirPortDataType"][0]["spairport_airport_interfaces"][0];
  EXPECT_EQ(wlan0["_name"], "wlan0");
  // Home:Net is in use: 2437 MHz gives 2GHz and 70 percent gives -58 dBm.
  EXPECT_EQ(wlan0["spairport_current_network_information"],
            (json{{"_name", "Home:Net"},
                  {"spairport_network_channel", "6 (2GHz)"},
                  {"spairport_security_mode", "spairport_security_mode_wpa2_personal"},
                  {"spairport_signal_noise", "-58 dBm / -95 dBm"}}));

  const WifiScan scan = parse_airport_json(got.out);
  std::vector<std::tuple<std::string, std::optional<int>, bool, std::vector<std::string>, std::string, bool>> seen;
  for (const auto& n : scan.networks) seen.emplace_back(n.ssid, n.signal, n.current, n.bands, n.security, n.secure);
  using Bands = std::vector<std::string>;
  // The parser merges the two Home:Net entries into one network with both bands. Mixed's 0 percent
  // reads as -100 dBm and its WPA2 WPA3 as WPA3, and WEP reads as just secured.
  EXPECT_EQ(seen, (decltype(seen){{"Home:Net", -58, true, Bands{"2.4 GHz", "5 GHz"}, "WPA2", true},
                                  {"Open Lab", -40, false, Bands{"6 GHz"}, "open", false},
                                  {"Cafe", -76, false, Bands{"5 GHz"}, "WPA2", true},
                                  {"Back\\slash", -82, false, Bands{"2.4 GHz"}, "secured", true},
                                  {"Mixed", -100, false, Bands{"5 GHz"}, "WPA3", true}}));
  // The hidden network is left out rather than shown as a withheld name.
  EXPECT_FALSE(scan.redacted);
  EXPECT_EQ(scan.interface, "wlan0");
}

TEST(SystemProfilerTool, ANameThatIsNotUtf8IsReportedWithReplacementCharacters) {
  TempDir dir;
  FakeProgram nmcli(dir.path(), "nmcli");
  nmcli.on(kDeviceList, {"wlan0:wifi\n"});
  // 0xE9 on its own is not valid UTF-8; it comes back as U+FFFD, the bytes EF BF BD.
  nmcli.on(scan_of("wlan0"), {" :caf\xE9:6:2437 MHz:30:WPA2\n"});
  const ToolRun got = profile(nmcli.path());
  EXPECT_EQ(got.status, 0);
  const WifiScan scan = parse_airport_json(got.out);
  ASSERT_EQ(scan.networks.size(), 1u) << got.out;
  EXPECT_EQ(scan.networks[0].ssid, "caf\xEF\xBF\xBD");
}

TEST(SystemProfilerTool, WithoutWifiGivesTheReportOfAMacWithoutWifi) {
  TempDir dir;
  FakeProgram nmcli(dir.path(), "nmcli");
  struct Case {
    const char* name;
    FakeProgram::Answer devices;
    std::string err;
  };
  // Exit status 8 with NetworkManager not running leaves the error stream empty, while another
  // failure is passed on with its message. Both still give the no-Wi-Fi report.
  const Case cases[] = {
      {"no Wi-Fi device", {"eth0:ethernet\nlo:loopback\n"}, ""},
      {"NetworkManager not running", {"", 8, "Error: NetworkManager is not running.\n"}, ""},
      {"nmcli failing otherwise",
       {"", 1, "Error: Could not create NMClient object.\n"},
       "system_profiler: Error: Could not create NMClient object.\n"},
  };
  for (const auto& c : cases) {
    nmcli.otherwise(c.devices);
    const ToolRun got = profile(nmcli.path());
    EXPECT_EQ(got.status, 0) << c.name;
    EXPECT_EQ(json::parse(got.out), kNoWifi) << c.name;
    EXPECT_EQ(got.err, c.err) << c.name;
  }
  // An nmcli program that does not exist also gives the no-Wi-Fi report, with nothing on the error
  // stream.
  const ToolRun got = profile(dir / "missing/nmcli");
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(json::parse(got.out), kNoWifi);
  EXPECT_EQ(got.err, "");
}

TEST(SystemProfilerTool, ADeviceThatCannotListNetworksIsShownWithoutThem) {
  TempDir dir;
  FakeProgram nmcli(dir.path(), "nmcli");
  nmcli.on(kDeviceList, {"wlan0:wifi\n"});
  // The device stays in the report with only its name, the failure goes to the error stream, and
  // the exit status is still 0.
  nmcli.on(scan_of("wlan0"), {"", 10, "Error: Device 'wlan0' is not available.\n"});
  const ToolRun got = profile(nmcli.path());
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(json::parse(got.out)["SPAirPortDataType"][0]["spairport_airport_interfaces"],
            (json::array({{{"_name", "wlan0"}}})));
  EXPECT_EQ(got.err, "system_profiler: Error: Device 'wlan0' is not available.\n");
}

TEST(SystemProfilerTool, AnswersOnlyTheWifiReport) {
  TempDir dir;
  FakeProgram nmcli(dir.path(), "nmcli");
  for (const auto& args : std::vector<std::vector<std::string>>{
           {}, {"SPAirPortDataType"}, {"SPUSBDataType", "-json"}, {"SPAirPortDataType", "-json", "-xml"}}) {
    const ToolRun got = profile(nmcli.path(), args);
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, "usage: system_profiler SPAirPortDataType -json\n");
  }
  // Wrong arguments are refused before nmcli is ever run.
  EXPECT_TRUE(nmcli.calls().empty());
}

TEST(SignalDbm, UndoesNetworkManagersQualityScale) {
  // Worked values: 50 gives -100 + 30 = -70, 70 gives -58, and -5 and 150 are clamped to the ends.
  const std::pair<int, int> cases[] = {{0, -100}, {100, -40}, {50, -70}, {70, -58}, {-5, -100}, {150, -40}};
  for (const auto& [percent, dbm] : cases) EXPECT_EQ(signal_dbm(percent), dbm) << percent;
}

TEST(SystemProfilerTool, TheToolTableFindsItAmongTheBuiltStandins) {
  // Runs the built binary that the tool table names, against whatever Wi-Fi this machine has, so
  // only the report's shape is checked.
  auto done = run({Tools::for_this_machine().value().system_profiler, "SPAirPortDataType", "-json"});
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_TRUE(done->status.success()) << done->status.describe();
  // Parsing with exceptions off yields a discarded value on bad JSON, which the next line reports
  // along with the raw output.
  const auto report = json::parse(done->out, nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << done->out;
  EXPECT_TRUE(report["SPAirPortDataType"][0]["spairport_airport_interfaces"].is_array()) << done->out;
}

}  // namespace
}  // namespace kiln::standin
