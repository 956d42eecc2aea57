#include "settings/validation.h"

#include <gtest/gtest.h>

#include <functional>

namespace kiln {
namespace {

const std::string kUser = "Username: lowercase letters, digits, - or _, starting with a letter; not root/admin.";
const std::string kHost = "Hostname: letters, digits and dashes only (max 63).";
const std::string kBand = "Wi-Fi band must be Auto, 2.4 GHz or 5 GHz.";
const std::string kCountry = "Wi-Fi country must be a two-letter code such as US.";
const std::string kSsh = "SSH public key must start with ssh-… (a public key, never a private one).";

TEST(ValidatePrefs, RulesAtTheirBoundaries) {
  struct Case {
    const char* name;
    std::function<void(Prefs&)> change;
    std::string expected;  // empty: valid
    bool require_admin = false;
  };
  const Case cases[] = {
      {"all empty", [](Prefs&) {}, ""},
      {"username with underscore first", [](Prefs& p) { p.admin_username = "_svc-1"; }, ""},
      {"username of 32 bytes", [](Prefs& p) { p.admin_username = std::string(32, 'a'); }, ""},
      {"username of 33 bytes", [](Prefs& p) { p.admin_username = std::string(33, 'a'); }, kUser},
      {"username starting with a digit", [](Prefs& p) { p.admin_username = "1ab"; }, kUser},
      {"username with upper case", [](Prefs& p) { p.admin_username = "Ada"; }, kUser},
      {"username root", [](Prefs& p) { p.admin_username = "root"; }, kUser},
      {"username nobody", [](Prefs& p) { p.admin_username = "nobody"; }, kUser},
      {"username with a dot", [](Prefs& p) { p.admin_username = "a.b"; }, kUser},
      {"username non-ASCII", [](Prefs& p) { p.admin_username = "jos\xC3\xA9"; }, kUser},
      {"hostname mixed case with inner dash", [](Prefs& p) { p.hostname = "Lab-Box-01"; }, ""},
      {"hostname of 63 bytes", [](Prefs& p) { p.hostname = std::string(63, 'h'); }, ""},
      {"hostname of 64 bytes", [](Prefs& p) { p.hostname = std::string(64, 'h'); }, kHost},
      {"hostname starting with dash", [](Prefs& p) { p.hostname = "-lab"; }, kHost},
      {"hostname ending with dash", [](Prefs& p) { p.hostname = "lab-"; }, kHost},
      {"hostname with space", [](Prefs& p) { p.hostname = "lab box"; }, kHost},
      {"hostname with dot", [](Prefs& p) { p.hostname = "lab.local"; }, kHost},
      {"timezone area/city", [](Prefs& p) { p.timezone = "America/Argentina/Buenos_Aires"; }, ""},
      {"timezone of 64 bytes", [](Prefs& p) { p.timezone = std::string(64, 'z'); }, ""},
      {"timezone of 65 bytes", [](Prefs& p) { p.timezone = std::string(65, 'z'); }, "Timezone looks invalid."},
      {"timezone with space", [](Prefs& p) { p.timezone = "Europe/ Berlin"; }, "Timezone looks invalid."},
      {"keyboard with colon", [](Prefs& p) { p.keyboard = "de:nodeadkeys"; }, "Keyboard looks invalid."},
      {"keyboard plus variant", [](Prefs& p) { p.keyboard = "us+intl"; }, ""},
      {"locale en_US.UTF-8", [](Prefs& p) { p.locale = "en_US.UTF-8"; }, ""},
      {"locale with at sign", [](Prefs& p) { p.locale = "de_DE@euro"; }, "Language/locale looks invalid."},
      {"ssid of 32 bytes", [](Prefs& p) { p.wifi_ssid = std::string(32, 's'); }, ""},
      {"ssid of 11 characters but 33 bytes",
       [](Prefs& p) { p.wifi_ssid = "\xE2\x9C\x93\xE2\x9C\x93\xE2\x9C\x93\xE2\x9C\x93\xE2\x9C\x93\xE2\x9C\x93"
                                    "\xE2\x9C\x93\xE2\x9C\x93\xE2\x9C\x93\xE2\x9C\x93\xE2\x9C\x93"; },
       "Wi-Fi network name is longer than 32 bytes."},
      {"band auto", [](Prefs& p) { p.wifi_band = "auto"; }, ""},
      {"band bg", [](Prefs& p) { p.wifi_band = "bg"; }, ""},
      {"band Auto", [](Prefs& p) { p.wifi_band = "Auto"; }, kBand},
      {"band 5", [](Prefs& p) { p.wifi_band = "5"; }, kBand},
      {"country lower case", [](Prefs& p) { p.wifi_country = "us"; }, ""},
      {"country of three letters", [](Prefs& p) { p.wifi_country = "USA"; }, kCountry},
      {"country with a digit", [](Prefs& p) { p.wifi_country = "U1"; }, kCountry},
      // A key is checked with SSH off too: the settings file must never hold a private key.
      {"private key with SSH off", [](Prefs& p) { p.ssh_authorized_key = "-----BEGIN OPENSSH PRIVATE KEY-----"; },
       kSsh},
      {"public key with SSH off", [](Prefs& p) { p.ssh_authorized_key = "ecdsa-sha2-nistp256 AAAAE2Vj lab"; }, ""},
      {"private key behind a public-key prefix",
       [](Prefs& p) { p.ssh_authorized_key = "ssh-ed25519 -----BEGIN OPENSSH PRIVATE KEY-----"; }, kSsh},
      {"public key followed by a second line",
       [](Prefs& p) { p.ssh_authorized_key = "ssh-ed25519 AAAAC3Nza lab\nb3BlbnNzaC1rZXktdjEAAAAA"; }, kSsh},
      {"public key ending in a carriage return", [](Prefs& p) { p.ssh_authorized_key = "ssh-ed25519 AAAAC3Nza lab\r"; },
       kSsh},
      {"private key with SSH on",
       [](Prefs& p) {
         p.ssh_enabled = true;
         p.ssh_authorized_key = "-----BEGIN OPENSSH PRIVATE KEY-----";
       },
       kSsh},
      {"ed25519 key with SSH on",
       [](Prefs& p) {
         p.ssh_enabled = true;
         p.ssh_authorized_key = "ssh-ed25519 AAAAC3Nza lab";
       },
       ""},
      {"security key with SSH on",
       [](Prefs& p) {
         p.ssh_enabled = true;
         p.ssh_authorized_key = "sk-ssh-ed25519@openssh.com AAAA";
       },
       ""},
      {"admin required but empty", [](Prefs&) {}, "Unattended install needs an admin username.", true},
      {"admin required and given", [](Prefs& p) { p.admin_username = "ada"; }, "", true},
      {"first failing rule wins",
       [](Prefs& p) {
         p.hostname = "-x";
         p.wifi_band = "x";
       },
       kHost},
      {"nothing is trimmed", [](Prefs& p) { p.hostname = " lab"; }, kHost},
  };
  for (const auto& c : cases) {
    Prefs prefs;
    c.change(prefs);
    const Status result = validate_prefs(prefs, c.require_admin);
    EXPECT_EQ(result.ok() ? std::string() : result.error(), c.expected) << c.name;
  }
}

TEST(ValidateSecrets, RefusesANulInAnySecret) {
  const std::string nul("abc\0defghijk", 12);
  struct Case {
    const char* name;
    std::function<void(SettingsInput&)> change;
    std::string expected;  // empty: valid
  };
  const Case cases[] = {
      {"none given", [](SettingsInput&) {}, ""},
      {"all given, empty or plain",
       [](SettingsInput& i) {
         i.luks_passphrase = "";
         i.admin_password = "pässwörd ✓";
         i.wifi_psk = "wifi-pass";
       },
       ""},
      {"disk passphrase", [&](SettingsInput& i) { i.luks_passphrase = nul; },
       "Disk passphrase must not contain a NUL character."},
      {"admin password", [&](SettingsInput& i) { i.admin_password = nul; },
       "Admin password must not contain a NUL character."},
      {"Wi-Fi password", [&](SettingsInput& i) { i.wifi_psk = std::string(1, '\0'); },
       "Wi-Fi password must not contain a NUL character."},
      {"first in storing order wins",
       [&](SettingsInput& i) {
         i.admin_password = nul;
         i.wifi_psk = nul;
       },
       "Admin password must not contain a NUL character."},
  };
  for (const auto& c : cases) {
    SettingsInput input;
    c.change(input);
    const Status result = validate_secrets(input);
    EXPECT_EQ(result.ok() ? std::string() : result.error(), c.expected) << c.name;
  }
}

TEST(ValidToken, AllowsOnlyTheTokenAlphabet) {
  for (const char* good : {"a", "Europe/Berlin", "en_US.UTF-8", "us+intl", "a-b"}) EXPECT_TRUE(valid_token(good));
  for (const char* bad : {"", "a b", "a,b", "caf\xC3\xA9", "x;rm"}) EXPECT_FALSE(valid_token(bad)) << bad;
}

}  // namespace
}  // namespace kiln
