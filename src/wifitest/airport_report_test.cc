/*
 * Tests listed_networks on a trimmed real report and on one-interface reports built from
 * fragments. The tests check listing order, repeats, what marks a report redacted, and input that
 * lists nothing.
 */
#include "wifitest/airport_report.h"

#include <gtest/gtest.h>

namespace kiln {
namespace {

// Trimmed from a real report: the keys read, and a few that are not.
constexpr const char* kReport = R"json({
  "SPAirPortDataType" : [
    {
      "spairport_airport_interfaces" : [
        {
          "_name" : "en0",
          "spairport_current_network_information" : {
            "_name" : "Home",
            "spairport_network_channel" : "36 (5GHz, 80MHz)",
            "spairport_security_mode" : "spairport_security_mode_wpa2_personal"
          },
          "spairport_airport_other_local_wireless_networks" : [
            { "_name" : "Cafe", "spairport_signal_noise" : "-61 dBm / -92 dBm" },
            { "_name" : "Home" }
          ],
          "spairport_airport_local_wireless_networks" : [ { "_name" : "Lab" } ]
        },
        { "_name" : "awdl0" }
      ],
      "spairport_software_information" : { "spairport_wifi_version" : "x" }
    }
  ]
})json";

TEST(WifiTestAirportReport, ListsEveryNamedSighting) {
  const auto listed = listed_networks(kReport);
  // Order is current network, then other networks, then local networks, per interface. "Home"
  // appears twice, once as the joined network and once as a nearby one. awdl0 has none of the keys
  // and adds nothing.
  EXPECT_EQ(listed.names, (std::vector<std::string>{"Home", "Cafe", "Home", "Lab"}));
  EXPECT_FALSE(listed.redacted);
}

TEST(WifiTestAirportReport, WithheldNamesMarkTheReportRedacted) {
  struct Case {
    const char* name;
    std::string report;
    std::vector<std::string> names;
    bool redacted;
  };
  // Builds a report with the single interface en0. `current` and `others` are pasted in unescaped,
  // so each must already be JSON text.
  auto with_networks = [](const std::string& current, const std::string& others) {
    return R"({"SPAirPortDataType":[{"spairport_airport_interfaces":[{"_name":"en0",)"
           R"("spairport_current_network_information":)" +
           current + R"(,"spairport_airport_other_local_wireless_networks":)" + others + "}]}]}";
  };
  // A current network of "{}" adds nothing, while a nameless or non-string entry among the others
  // marks the report redacted. With [{"_name":5},{"_name":"Cafe"}] the 5 sets the flag and "Cafe"
  // is still listed.
  const Case cases[] = {
      {"all names withheld", with_networks("{}", R"([{"_name":"<redacted>"},{"_name":""}])"), {}, true},
      {"current without a name is no sighting",
       with_networks(R"({"_name":""})", R"([{"_name":"Cafe"}])"),
       {"Cafe"},
       false},
      {"current withheld", with_networks(R"({"_name":"<redacted>"})", "[]"), {}, true},
      {"network without a name", with_networks("{}", R"([{"spairport_signal_noise":"-50"}])"), {}, true},
      {"name of another type", with_networks("{}", R"([{"_name":5},{"_name":"Cafe"}])"), {"Cafe"}, true},
      {"case matters", with_networks("{}", R"([{"_name":"REDACTED"}])"), {"REDACTED"}, false},
  };
  for (const auto& c : cases) {
    const auto listed = listed_networks(c.report);
    EXPECT_EQ(listed.names, c.names) << c.name;
    EXPECT_EQ(listed.redacted, c.redacted) << c.name;
  }
}

TEST(WifiTestAirportReport, UnreadableReportsListNothing) {
  // Each input stops at a different step: "" and "not json" fail to parse, "[]" is no object, the
  // data array is empty, the data is an object instead of an array, and the interfaces are a
  // string.
  for (const std::string report : {"", "not json", "[]", R"({"SPAirPortDataType":[]})",
                                   R"({"SPAirPortDataType":{"spairport_airport_interfaces":[]}})",
                                   R"({"SPAirPortDataType":[{"spairport_airport_interfaces":"en0"}]})"}) {
    const auto listed = listed_networks(report);
    EXPECT_TRUE(listed.names.empty()) << report;
    EXPECT_FALSE(listed.redacted) << report;
  }
}

}  // namespace
}  // namespace kiln
