#include "settings/wifi_scan.h"

#include <gtest/gtest.h>

#include <limits>

#include "tests/support/fake_program.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

using kiln::testing::FakeProgram;
using kiln::testing::TempDir;

// One network object as the system profiler writes it; an absent field is
// left out of the object.
json net(const std::string& name, std::optional<std::string> mode = "spairport_security_mode_wpa2_personal",
         std::optional<std::string> signal = std::nullopt, std::optional<std::string> channel = std::nullopt) {
  json object = {{"_name", name}};
  if (mode) object["spairport_security_mode"] = *mode;
  if (signal) object["spairport_signal_noise"] = *signal;
  if (channel) object["spairport_network_channel"] = *channel;
  return object;
}

json interface(const std::string& name, json current, json other, json local = json::array()) {
  json object = {{"_name", name},
                 {"spairport_airport_other_local_wireless_networks", std::move(other)},
                 {"spairport_airport_local_wireless_networks", std::move(local)}};
  if (!current.is_null()) object["spairport_current_network_information"] = std::move(current);
  return object;
}

std::string report(json interfaces) {
  return json{{"SPAirPortDataType", json::array({{{"spairport_airport_interfaces", std::move(interfaces)}}})}}.dump(2);
}

WifiNetwork network(std::string ssid, std::optional<std::int32_t> signal, bool current = false,
                    std::vector<std::string> bands = {}, std::string security = "WPA2", bool secure = true) {
  return WifiNetwork{std::move(ssid), secure, signal, current, std::move(bands), std::move(security)};
}

std::string shown(const std::vector<WifiNetwork>& networks) {
  ordered_json list = ordered_json::array();
  for (const auto& n : networks) list.push_back(n.to_json());
  return compact(list);
}

TEST(ParseAirportJson, MergesOrdersAndRedacts) {
  struct Case {
    const char* name;
    std::string report;
    std::vector<WifiNetwork> networks;
    bool redacted;
    std::string interface;
  };
  const std::string emoji32 =
      "\xF0\x9F\x94\xA5\xF0\x9F\x94\xA5\xF0\x9F\x94\xA5\xF0\x9F\x94\xA5"
      "\xF0\x9F\x94\xA5\xF0\x9F\x94\xA5\xF0\x9F\x94\xA5\xF0\x9F\x94\xA5";
  const Case cases[] = {
      {"all names withheld",
       report({interface("en0", net(""), {net(""), net("<redacted>"), net("network redacted")})}),
       {},
       true,
       "en0"},
      {"an unnamed current network is not a withheld one",
       report({interface("en0", net(""), json::array())}),
       {},
       false,
       "en0"},
      {"\"Redacted\" with a capital is a name",
       report({interface("en0", nullptr, {net("Redacted", std::nullopt, "-50 dBm / -90 dBm")})}),
       {network("Redacted", -50, false, {}, "WPA")},
       false,
       "en0"},
      {"bands of one name merge, sorted",
       report({interface("en0", nullptr,
                         {net("Home", "wpa2", "-70 dBm / -90 dBm", "1 (6GHz, 160MHz)"),
                          net("Home", "wpa2", "-60 dBm / -90 dBm", "36 (5GHz, 80MHz)"),
                          net("Home", "wpa2", "-80 dBm / -90 dBm", "6 (2GHz, 20MHz)"),
                          net("Home", "wpa2", "-75 dBm / -90 dBm", "11 (2.4GHz)"),
                          net("Home", "wpa2", "-90 dBm / -90 dBm", "149")})}),
       {network("Home", -60, false, {"2.4 GHz", "5 GHz", "6 GHz"})},
       false,
       "en0"},
      {"current on one interface and nearby on another: one network, current, first",
       report({interface("", nullptr, {net("Strong", "wpa2", "-40 dBm / -90 dBm"), net("Office", "wpa2", "-70")}),
               interface("en1", net("Office", "wpa2", "-75 dBm / -90 dBm", "36 (5GHz, 80MHz)"), json::array())}),
       {network("Office", -70, true, {"5 GHz"}), network("Strong", -40)},
       false,
       "en1"},
      {"current first, then strongest, networks without a signal last, ties in sighting order",
       report({interface("wlp2s0", net("Mine", "wpa2", "-80 dBm / -90 dBm"),
                         {net("Quiet", "wpa2"), net("Weak", "wpa2", "-70"), net("Twin A", "wpa2", "-50"),
                          net("Garbled", "wpa2", "strong")},
                         {net("Twin B", "wpa2", "-50"), net("Far", "wpa2", "-90")})}),
       {network("Mine", -80, true), network("Twin A", -50), network("Twin B", -50), network("Weak", -70),
        network("Far", -90), network("Quiet", std::nullopt), network("Garbled", std::nullopt)},
       false,
       "wlp2s0"},
      {"a first sighting without a signal stays without one",
       report({interface("en0", nullptr,
                         {net("Cafe", "wpa2"), net("Cafe", "wpa2", "-40"), net("Bar", "wpa2", "-70"),
                          net("Bar", "wpa2", "-60"), net("Bar", "wpa2", "-65")})}),
       {network("Bar", -60), network("Cafe", std::nullopt)},
       false,
       "en0"},
      {"the first of several interfaces with a name wins; only the first report element counts",
       json{{"SPAirPortDataType",
             json::array({{{"spairport_airport_interfaces",
                            {interface("", nullptr, json::array()), interface("en3", nullptr, {net("A", "wpa2")}),
                             interface("en4", nullptr, {net("B", "wpa2")})}}},
                          {{"spairport_airport_interfaces", {interface("en9", nullptr, {net("Z", "wpa2")})}}}})}}
           .dump(),
       {network("A", std::nullopt), network("B", std::nullopt)},
       false,
       "en3"},
      {"names are byte-exact: quotes, a line break, 32 bytes of emoji",
       report({interface(
           "en0", nullptr,
           {net("say \"hi\"", "wpa2"), net("two\nlines", "wpa2"), net(emoji32, "wpa2"), net("two\nlines ", "wpa2")})}),
       {network("say \"hi\"", std::nullopt), network("two\nlines", std::nullopt), network(emoji32, std::nullopt),
        network("two\nlines ", std::nullopt)},
       false,
       "en0"},
      {"fields of the wrong type count as absent",
       R"({"SPAirPortDataType": [{"spairport_airport_interfaces": [
            {"_name": 7, "spairport_current_network_information": ["Home"],
             "spairport_airport_other_local_wireless_networks": [
               {"_name": "Typed", "spairport_security_mode": 4, "spairport_signal_noise": -50,
                "spairport_network_channel": 36},
               {"_name": 5}, "loose text", null],
             "spairport_airport_local_wireless_networks": {"_name": "not a list"}},
            {"_name": "en5"}]}]})",
       {network("Typed", std::nullopt, false, {}, "WPA")},
       true,
       "en5"},
  };
  for (const auto& c : cases) {
    const WifiScan scan = parse_airport_json(c.report);
    EXPECT_EQ(shown(scan.networks), shown(c.networks)) << c.name;
    EXPECT_EQ(scan.redacted, c.redacted) << c.name;
    EXPECT_EQ(scan.interface, c.interface) << c.name;
    EXPECT_TRUE(scan.known.empty()) << c.name;
  }
}

TEST(ParseAirportJson, SecurityLabels) {
  struct Case {
    std::optional<std::string> mode;  // none: the key is missing
    std::string label;
    bool secure;
  };
  const Case cases[] = {
      {"spairport_security_mode_wpa2_personal", "WPA2", true},
      {"spairport_security_mode_wpa3_transition", "WPA3", true},
      {"spairport_security_mode_wpa2_wpa3_personal", "WPA2/WPA3", true},
      {"spairport_security_mode_WPA_Personal", "WPA", true},
      {"spairport_security_mode_wep", "secured", true},
      {"spairport_security_mode_none", "open", false},
      {"Open", "open", true},
      {"", "open", false},
      {std::nullopt, "WPA", true},
  };
  for (const auto& c : cases) {
    const auto scan = parse_airport_json(report({interface("en0", nullptr, {net("Net", c.mode)})}));
    ASSERT_EQ(scan.networks.size(), 1u) << c.mode.value_or("(missing)");
    EXPECT_EQ(scan.networks[0].security, c.label) << c.mode.value_or("(missing)");
    EXPECT_EQ(scan.networks[0].secure, c.secure) << c.mode.value_or("(missing)");
  }
}

TEST(ParseAirportJson, UnreadableReportsGiveTheEmptyResult) {
  const std::string cases[] = {
      "",
      "not json",
      report({interface("en0", nullptr, {net("Home")})}).substr(0, 120),
      "[]",
      R"({"SPAirPortDataType": {}})",
      R"({"SPAirPortDataType": []})",
      R"({"SPAirPortDataType": [{"spairport_airport_interfaces": {"_name": "en0"}}]})",
      R"({"SPAirPortDataType": ["text"]})",
      std::string(100000, '[') + std::string(100000, ']'),
      report({interface("en0", nullptr, {net("Home")})}) + " trailing",
  };
  for (const auto& text : cases) {
    const WifiScan scan = parse_airport_json(text);
    EXPECT_TRUE(scan.networks.empty()) << text.substr(0, 80);
    EXPECT_FALSE(scan.redacted) << text.substr(0, 80);
    EXPECT_EQ(scan.interface, "") << text.substr(0, 80);
  }
}

TEST(ParseAirportJson, AHugeReportIsReadWhole) {
  json others = json::array();
  for (int i = 0; i < 20000; ++i) {
    others.push_back(net("net " + std::to_string(i), "wpa2", std::to_string(-10 - i % 100)));
  }
  others.push_back(net("net 5", "wpa2", "-1", "36 (5GHz, 80MHz)"));
  const auto scan = parse_airport_json(report({interface("en0", nullptr, others)}));
  ASSERT_EQ(scan.networks.size(), 20000u);
  EXPECT_EQ(scan.networks[0].ssid, "net 5");
  EXPECT_EQ(scan.networks[0].signal, -1);
  EXPECT_EQ(scan.networks[0].bands, std::vector<std::string>{"5 GHz"});
  EXPECT_EQ(scan.networks[1].ssid, "net 0");
  EXPECT_EQ(scan.networks.back().ssid, "net 19999");
}

TEST(ParseSignal, ReadsTheFirstWordAsASigned32BitNumber) {
  using Signal = std::optional<std::int32_t>;
  const std::pair<std::string, Signal> cases[] = {
      {"-61 dBm / -92 dBm", -61},
      {"\t -40 dBm", -40},
      {"+5", 5},
      {"0", 0},
      {"2147483647", std::numeric_limits<std::int32_t>::max()},
      {"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"+-5", std::nullopt},
      {"--5", std::nullopt},
      {"-61dBm", std::nullopt},
      {"5.5", std::nullopt},
      {"0x10", std::nullopt},
      {"dBm -61", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_signal(text), expected) << "\"" << text << "\"";
}

TEST(ParsePreferredNetworks, TakesEveryTrimmedLineAfterTheHeadingAndNothingFromAnError) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"Preferred networks on en0:\n\tHome Net \n\tCafe\n", {"Home Net", "Cafe"}},
      {"Preferred networks on en0:\r\n\tHome\r\n\n   \n\tCafe", {"Home", "Cafe"}},
      {"Preferred networks on en0:\n", {}},
      {"", {}},
      {"en0 is not a Wi-Fi interface.\n** Error: Error obtaining wireless information.\n", {}},
  };
  for (const auto& [output, expected] : cases) EXPECT_EQ(parse_preferred_networks(output), expected) << output;
}

TEST(WifiScanCommand, RunsTheProfilerThenAsksForThePreferredNetworksOfItsInterface) {
  TempDir dir;
  FakeProgram profiler(dir.path(), "system_profiler");
  FakeProgram networksetup(dir.path(), "networksetup");
  // The exit statuses are not consulted; invalid UTF-8 is replaced.
  std::string output = report({interface("en1", net("Home", "wpa2", "-50 dBm / -90 dBm", "6 (2GHz, 20MHz)"),
                                         {net("cafX", "spairport_security_mode_none")})});
  output.replace(output.find("cafX"), 4, "caf\xE9");
  profiler.on({"SPAirPortDataType", "-json"}, {output, 1});
  networksetup.on({"-listpreferredwirelessnetworks", "en1"}, {"Preferred networks on en1:\n\tHome\n\tWork\n", 3});
  Tools tools = Tools::with_standins(dir.path());

  auto scan = wifi_scan(tools);
  ASSERT_TRUE(scan.ok()) << scan.error();
  EXPECT_EQ(compact(scan->to_json()),
            R"({"networks":[{"ssid":"Home","secure":true,"signal":-50,"current":true,"bands":["2.4 GHz"],)"
            R"("security":"WPA2"},{"ssid":"caf)"
            "\xEF\xBF\xBD"
            R"(","secure":false,"signal":null,"current":false,"bands":[],)"
            R"("security":"open"}],"redacted":false,"known":["Home","Work"],"interface":"en1"})");
  EXPECT_EQ(profiler.calls(), (FakeProgram::Calls{{"SPAirPortDataType", "-json"}}));
  EXPECT_EQ(networksetup.calls(), (FakeProgram::Calls{{"-listpreferredwirelessnetworks", "en1"}}));
}

TEST(WifiScanCommand, WithoutAnInterfaceNameAsksAboutEn0) {
  TempDir dir;
  FakeProgram profiler(dir.path(), "system_profiler");
  FakeProgram networksetup(dir.path(), "networksetup");
  profiler.otherwise({R"({"SPAirPortDataType": [{}]})"});
  networksetup.otherwise({"Preferred networks on en0:\n\tHome\n"});

  auto scan = wifi_scan(Tools::with_standins(dir.path()));
  ASSERT_TRUE(scan.ok()) << scan.error();
  EXPECT_EQ(scan->interface, "en0");
  EXPECT_EQ(scan->known, std::vector<std::string>{"Home"});
  EXPECT_EQ(networksetup.calls(), (FakeProgram::Calls{{"-listpreferredwirelessnetworks", "en0"}}));
}

TEST(WifiScanCommand, ANetworksetupThatCannotStartLeavesKnownEmpty) {
  TempDir dir;
  FakeProgram profiler(dir.path(), "system_profiler");
  profiler.otherwise({report({interface("en0", nullptr, {net("Home")})})});
  Tools tools = Tools::with_standins(dir.path());
  tools.networksetup = dir / "missing/networksetup";

  auto scan = wifi_scan(tools);
  ASSERT_TRUE(scan.ok()) << scan.error();
  EXPECT_TRUE(scan->known.empty());
  ASSERT_EQ(scan->networks.size(), 1u);
  EXPECT_EQ(scan->networks[0].ssid, "Home");
}

TEST(WifiScanCommand, AProfilerThatCannotStartIsTheOneFailure) {
  TempDir dir;
  FakeProgram networksetup(dir.path(), "networksetup");
  Tools tools = Tools::with_standins(dir.path());
  tools.system_profiler = dir / "missing/system_profiler";

  auto scan = wifi_scan(tools);
  ASSERT_FALSE(scan.ok());
  EXPECT_EQ(scan.error(), "system_profiler: No such file or directory");
  EXPECT_TRUE(networksetup.calls().empty());
}

}  // namespace
}  // namespace kiln
