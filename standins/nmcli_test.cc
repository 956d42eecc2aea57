/*
 * Checks the terse-line splitter on escapes and empty fields. It then drives wifi_devices and
 * access_points against a fake nmcli that answers with recorded output, with failure statuses or,
 * through a missing path, with no program at all.
 */
#include "standins/nmcli.h"

#include <gtest/gtest.h>

#include "tests/support/fake_program.h"
#include "tests/support/temp_dir.h"

namespace kiln::standin {
namespace {

using kiln::testing::FakeProgram;
using kiln::testing::TempDir;

TEST(SplitTerse, UnescapesColonsAndBackslashes) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"wlan0:wifi", {"wlan0", "wifi"}},
      {R"(*:Home\:Net:6)", {"*", "Home:Net", "6"}},
      {R"(Back\\slash:x)", {R"(Back\slash)", "x"}},
      {R"(\\\::end)", {R"(\:)", "end"}},
      {" ::", {" ", "", ""}},
      {"", {""}},
      {R"(trailing\)", {R"(trailing\)"}},
  };
  for (const auto& [line, fields] : cases) EXPECT_EQ(split_terse(line), fields) << line;
}

TEST(WifiDevices, ListsOnlyWifiDevicesAndTreatsNoNetworkManagerAsNoWifi) {
  TempDir dir;
  FakeProgram nmcli(dir.path(), "nmcli");
  struct Case {
    const char* name;
    FakeProgram::Answer answer;
    std::vector<std::string> devices;
    std::string note;
  };
  const Case cases[] = {
      {"devices",
       {"wlan0:wifi\np2p-dev-wlan0:wifi-p2p\neth0:ethernet\nlo:loopback\nwlp3s0:wifi\n"},
       {"wlan0", "wlp3s0"},
       ""},
      {"no Wi-Fi", {"eth0:ethernet\nlo:loopback\n"}, {}, ""},
      {"service stopped", {"", 8, "Error: NetworkManager is not running.\n"}, {}, ""},
      {"another failure",
       {"", 1, "Error: Could not create NMClient object: Permission denied.\n"},
       {},
       "Error: Could not create NMClient object: Permission denied."},
  };
  for (const auto& c : cases) {
    nmcli.otherwise(c.answer);
    std::string note;
    EXPECT_EQ(wifi_devices(nmcli.path(), &note), c.devices) << c.name;
    EXPECT_EQ(note, c.note) << c.name;
  }
  // front() is the first recorded call; every case runs the same command.
  EXPECT_EQ(nmcli.calls().front(), (std::vector<std::string>{"-t", "-f", "DEVICE,TYPE", "device"}));

  std::string note;
  // No program at the path reads as NetworkManager absent, so the note stays empty.
  EXPECT_TRUE(wifi_devices(dir / "missing/nmcli", &note).empty());
  EXPECT_EQ(note, "");
}

TEST(AccessPoints, ReadsTheLastScanOfTheDevice) {
  TempDir dir;
  FakeProgram nmcli(dir.path(), "nmcli");
  nmcli.on({"-t", "-f", "IN-USE,SSID,CHAN,FREQ,SIGNAL,SECURITY", "device", "wifi", "list", "ifname", "wlan0",
            "--rescan", "no"},
           {"*:Home\\:Net:6:2437 MHz:70:WPA2\n ::11:2462 MHz:55:WPA2\n :Open:1:5955 MHz:100:\n :Odd:--:--:--:--\n"
            " :short:line\n"});
  auto points = access_points(nmcli.path(), "wlan0");
  ASSERT_TRUE(points.ok()) << points.error();
  ASSERT_EQ(points->size(), 4u);
  const auto& home = (*points)[0];
  EXPECT_TRUE(home.in_use);
  EXPECT_EQ(home.ssid, "Home:Net");
  EXPECT_EQ(home.channel, "6");
  EXPECT_EQ(home.frequency_mhz, 2437);
  EXPECT_EQ(home.signal_percent, 70);
  EXPECT_EQ(home.security, "WPA2");
  EXPECT_FALSE((*points)[1].in_use);
  EXPECT_EQ((*points)[1].ssid, "");
  EXPECT_EQ((*points)[2].security, "");
  EXPECT_EQ((*points)[3].channel, "");
  EXPECT_EQ((*points)[3].frequency_mhz, 0);

  nmcli.otherwise({"", 10, "Error: Device 'wlan9' not found.\n"});
  auto missing = access_points(nmcli.path(), "wlan9");
  ASSERT_FALSE(missing.ok());
  // The message is nmcli's standard error with its trailing newline trimmed.
  EXPECT_EQ(missing.error(), "Error: Device 'wlan9' not found.");
}

}  // namespace
}  // namespace kiln::standin
