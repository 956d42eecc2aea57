/*
 * Tests both networksetup readers on padded, CRLF, reordered and unrelated answers.
 */
#include "wifitest/networksetup_answers.h"

#include <gtest/gtest.h>

namespace kiln {
namespace {

// Shaped like networksetup's listing: an Ethernet block before the Wi-Fi block, then a VLAN
// section with no ports.
constexpr const char* kListing =
    "\n"
    "Hardware Port: Ethernet\n"
    "Device: en0\n"
    "Ethernet Address: 3c:22:fb:00:00:01\n"
    "\n"
    "Hardware Port: Wi-Fi\n"
    "Device: en1\n"
    "Ethernet Address: 3c:22:fb:00:00:02\n"
    "\n"
    "VLAN Configurations\n"
    "===================\n";

TEST(WifiTestAnswers, FindsTheDeviceOfTheWifiPort) {
  struct Case {
    const char* name;
    std::string listing;
    std::optional<std::string> device;
  };
  // "device before any port" finds nothing because the flag starts false. In "a later port closes
  // the wifi block", the USB LAN port resets the flag before its Device line. The CRLF case relies
  // on trim removing the carriage return.
  const Case cases[] = {
      {"wifi after ethernet", kListing, "en1"},
      {"older name, padded, CRLF", "  Hardware Port:  AirPort \r\n  Device:  en2 \r\n", "en2"},
      {"first non-empty device line wins", "Hardware Port: Wi-Fi\nDevice:\nDevice: en3\nDevice: en4\n", "en3"},
      {"no wifi port", "Hardware Port: Ethernet\nDevice: en0\nHardware Port: Thunderbolt Bridge\nDevice: bridge0\n",
       std::nullopt},
      {"port name must match exactly", "Hardware Port: Wi-Fi 2\nDevice: en5\n", std::nullopt},
      {"device before any port", "Device: en6\nHardware Port: Wi-Fi\n", std::nullopt},
      {"a later port closes the wifi block", "Hardware Port: Wi-Fi\nHardware Port: USB LAN\nDevice: en7\n",
       std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(wifi_device(c.listing), c.device) << c.name;
}

TEST(WifiTestAnswers, ReadsThePreviousNetwork) {
  struct Case {
    const char* name;
    std::string answer;
    std::optional<std::string> network;
  };
  // In "the first such line decides", the first line's empty name returns none even though the
  // next line names Other. "on no network" has no line with the prefix at all.
  const Case cases[] = {
      {"on a network", "Current Wi-Fi Network: Home Net\n", "Home Net"},
      {"padded", "  Current Wi-Fi Network:   Cafe  \r\n", "Cafe"},
      {"on no network", "You are not associated with an AirPort network.\n", std::nullopt},
      {"withheld name", "Current Wi-Fi Network: <redacted>\n", std::nullopt},
      {"empty name", "Current Wi-Fi Network:\n", std::nullopt},
      {"the first such line decides", "Current Wi-Fi Network:\nCurrent Wi-Fi Network: Other\n", std::nullopt},
      {"not an answer", "Error: en9 is not a Wi-Fi interface.\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(current_network(c.answer), c.network) << c.name;
}

}  // namespace
}  // namespace kiln
