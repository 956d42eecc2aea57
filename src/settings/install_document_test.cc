/*
 * Tests build_install_json against an in-memory secret store that records each call. The
 * unattended() config passes every check with an empty store, so each test or case changes only
 * what it examines. The salt makes every hash random, so the exact-bytes comparisons mask the hash
 * with a regex. Other tests cover omitted keys, the order of checks and store fallback, the Wi-Fi
 * password rules, and whether the hash matches one made independently.
 */
#include "settings/install_document.h"

#include <gtest/gtest.h>

#include <regex>

#include "base/text.h"
#include "platform/process.h"
#include "tests/support/memory_secret_store.h"

namespace kiln {
namespace {

using kiln::testing::MemorySecretStore;

// This config passes every check without any stored item. SSID, SSH and the optional settings are
// left empty.
FlashConfig unattended() {
  FlashConfig config;
  config.prefs.mode = "unattended";
  config.prefs.admin_username = "ada";
  config.luks_passphrase = "disk-passphrase";
  config.admin_password = "admin-password";
  return config;
}

// The hash is random; everything else is fixed.
std::string with_hash_masked(const std::string& document) {
  // Matches "$6$", a 16-character salt, "$", then 86 hash characters from the crypt alphabet, 106
  // characters in all.
  return std::regex_replace(document, std::regex(R"(\$6\$[./0-9A-Za-z]{16}\$[./0-9A-Za-z]{86})"), "<hash>");
}

TEST(InstallDocument, BytesAreSortedTwoSpaceUtf8WithoutFinalNewline) {
  MemorySecretStore secrets;
  FlashConfig config = unattended();
  config.prefs.hostname = "lab-01";
  config.prefs.timezone = "Europe/Berlin";
  config.prefs.keyboard = "de";
  config.prefs.locale = "de_DE.UTF-8";
  config.prefs.ssh_enabled = true;
  config.prefs.ssh_authorized_key = "ssh-ed25519 AAAA ada@lab";
  config.prefs.wifi_ssid = "Café \"Kiln\"";
  config.prefs.wifi_country = "de";
  config.prefs.wifi_hidden = true;
  config.prefs.wifi_band = "a";
  // One backslash here must appear doubled in the JSON.
  config.wifi_psk = "wifi-pass\\word";
  const auto built = build_install_json(config, secrets);
  ASSERT_TRUE(built.ok()) << built.error();
  ASSERT_TRUE(built->has_value());
  // Keys sort alphabetically at both levels, the country is upper-cased, and the text ends at "}"
  // with no newline.
  EXPECT_EQ(with_hash_masked(**built),
            "{\n"
            "  \"admin\": {\n"
            "    \"password_hash\": \"<hash>\",\n"
            "    \"username\": \"ada\"\n"
            "  },\n"
            "  \"hostname\": \"lab-01\",\n"
            "  \"keyboard\": \"de\",\n"
            "  \"locale\": \"de_DE.UTF-8\",\n"
            "  \"luks_passphrase\": \"disk-passphrase\",\n"
            "  \"mode\": \"unattended\",\n"
            "  \"ssh\": {\n"
            "    \"authorized_key\": \"ssh-ed25519 AAAA ada@lab\",\n"
            "    \"enabled\": true\n"
            "  },\n"
            "  \"timezone\": \"Europe/Berlin\",\n"
            "  \"version\": 1,\n"
            "  \"wifi\": {\n"
            "    \"band\": \"a\",\n"
            "    \"country\": \"DE\",\n"
            "    \"hidden\": true,\n"
            "    \"psk\": \"wifi-pass\\\\word\",\n"
            "    \"ssid\": \"Café \\\"Kiln\\\"\"\n"
            "  }\n"
            "}");
}

// A stored Wi-Fi password without an SSID, and an SSH key with SSH off, must both stay out of the
// document.
TEST(InstallDocument, MinimalDocumentLeavesOptionalKeysOut) {
  MemorySecretStore secrets;
  secrets.items["wifi_psk"] = "stored-but-unused";
  FlashConfig config = unattended();
  config.prefs.ssh_authorized_key = "ssh-ed25519 AAAA";  // SSH off: not written
  const auto built = build_install_json(config, secrets);
  ASSERT_TRUE(built.ok()) << built.error();
  EXPECT_EQ(with_hash_masked(**built),
            "{\n  \"admin\": {\n    \"password_hash\": \"<hash>\",\n    \"username\": \"ada\"\n  },\n"
            "  \"luks_passphrase\": \"disk-passphrase\",\n  \"mode\": \"unattended\",\n"
            "  \"ssh\": {\n    \"authorized_key\": \"\",\n    \"enabled\": false\n  },\n  \"version\": 1\n}");
  // The Wi-Fi password is never looked up without a network name.
  EXPECT_EQ(std::count(secrets.calls.begin(), secrets.calls.end(), "get wifi_psk"), 0);
}

// Each case changes the valid base config once, and the expected text is the first error, which
// shows which check runs first.
TEST(InstallDocument, ChecksRunInOrderAndSecretsFallBackToTheStore) {
  struct Case {
    const char* name;
    std::function<void(FlashConfig&, MemorySecretStore&)> change;
    std::string expected;  // empty: a document
  };
  // The string "none" means no document is expected.
  const Case cases[] = {
      {"attended yields no document whatever else is wrong",
       [](FlashConfig& c, MemorySecretStore&) {
         // Capitalised, this normalises to attended, so the invalid hostname and the missing
         // passphrase are never reported.
         c.prefs.mode = "Unattended";
         c.prefs.hostname = "-";
         c.luks_passphrase.reset();
       },
       "none"},
      {"empty username before any secret",
       [](FlashConfig& c, MemorySecretStore&) {
         // The username error wins although the passphrase is missing too, because prefs
         // validation runs before any secret is resolved.
         c.prefs.admin_username.clear();
         c.luks_passphrase.reset();
       },
       "Unattended install needs an admin username."},
      {"no passphrase anywhere", [](FlashConfig& c, MemorySecretStore&) { c.luks_passphrase.reset(); },
       "Unattended install needs a disk passphrase (LUKS)."},
      {"empty passphrase falls back to the store",
       [](FlashConfig& c, MemorySecretStore& s) {
         // An empty given value does not count as given, so the stored one is used.
         c.luks_passphrase = "";
         s.items["luks_passphrase"] = "stored-passphrase";
       },
       ""},
      {"empty passphrase and nothing stored", [](FlashConfig& c, MemorySecretStore&) { c.luks_passphrase = ""; },
       "Unattended install needs a disk passphrase (LUKS)."},
      {"passphrase of 7 characters", [](FlashConfig& c, MemorySecretStore&) { c.luks_passphrase = "1234567"; },
       "Disk passphrase must be at least 8 characters."},
      {"passphrase of 8 non-ASCII characters",
       [](FlashConfig& c, MemorySecretStore&) { c.luks_passphrase = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"; },
       ""},
      {"passphrase of 7 non-ASCII characters (14 bytes)",
       [](FlashConfig& c, MemorySecretStore&) { c.luks_passphrase = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"; },
       "Disk passphrase must be at least 8 characters."},
      // The document would carry it whole, but the installer reads up to the NUL.
      {"passphrase with a NUL",
       [](FlashConfig& c, MemorySecretStore&) { c.luks_passphrase = std::string("abc\0defghijk", 12); },
       "Disk passphrase must not contain a NUL character."},
      {"stored passphrase with a NUL",
       [](FlashConfig& c, MemorySecretStore& s) {
         // A stored passphrase passes through the same NUL check as a given one.
         c.luks_passphrase.reset();
         s.items["luks_passphrase"] = std::string("abc\0defghijk", 12);
       },
       "Disk passphrase must not contain a NUL character."},
      {"no admin password", [](FlashConfig& c, MemorySecretStore&) { c.admin_password.reset(); },
       "Unattended install needs an admin password."},
      {"admin password from the store",
       [](FlashConfig& c, MemorySecretStore& s) {
         c.admin_password.reset();
         s.items["admin_password"] = "stored-admin";
       },
       ""},
      {"short admin password", [](FlashConfig& c, MemorySecretStore&) { c.admin_password = "short"; },
       "Admin password must be at least 8 characters."},
      {"stored admin password that is not UTF-8 counts as missing",
       [](FlashConfig& c, MemorySecretStore& s) {
         // The store reports bytes that are not UTF-8 as no item, so the error says the password
         // is missing, not that it is too short.
         c.admin_password.reset();
         s.items["admin_password"] = "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF";
       },
       "Unattended install needs an admin password."},
      {"password with a NUL would be hashed short",
       [](FlashConfig& c, MemorySecretStore&) { c.admin_password = std::string("abcd\0efgh", 9); },
       "hash: the password contains a NUL character"},
  };
  // A fresh store and config for each case keep items and recorded calls from leaking between
  // cases.
  for (const auto& c : cases) {
    MemorySecretStore secrets;
    FlashConfig config = unattended();
    c.change(config, secrets);
    const auto built = build_install_json(config, secrets);
    if (c.expected == "none") {
      ASSERT_TRUE(built.ok()) << c.name;
      EXPECT_FALSE(built->has_value()) << c.name;
    } else if (c.expected.empty()) {
      ASSERT_TRUE(built.ok()) << c.name << ": " << built.error();
      EXPECT_TRUE(built->has_value()) << c.name;
    } else {
      ASSERT_FALSE(built.ok()) << c.name;
      EXPECT_EQ(built.error(), c.expected) << c.name;
    }
  }
}

// Each case sets the SSID "Home" and a given and/or stored password. A rejected password must give
// the one shared message; an accepted one must appear in "psk" exactly as expected.
TEST(InstallDocument, WifiPasswordRules) {
  const std::string kMessage = "Wi-Fi password must be 8–63 plain ASCII characters (or 64 hex digits).";
  struct Case {
    std::optional<std::string> given;
    std::optional<std::string> stored;
    bool ok;
    std::optional<std::string> written;
  };
  // Cover the open network, the fallback from empty to stored, 64 hex versus 64 non-hex, 63
  // printable characters, the 7/8 length boundary, bytes above tilde, a tab and an embedded NUL.
  const Case cases[] = {
      {std::nullopt, std::nullopt, true, std::nullopt},  // an open network
      {"", "stored-psk", true, "stored-psk"},
      {std::string(64, 'A'), std::nullopt, true, std::string(64, 'A')},
      {std::string(64, '~'), std::nullopt, false, std::nullopt},
      {std::string(63, '~'), std::nullopt, true, std::string(63, '~')},
      {"1234567", std::nullopt, false, std::nullopt},
      {"12345678", std::nullopt, true, "12345678"},
      {"caf\xC3\xA9-1234", std::nullopt, false, std::nullopt},
      {"tab\there1", std::nullopt, false, std::nullopt},
      {std::string("abcd\0efgh", 9), std::nullopt, false, std::nullopt},
  };
  for (const auto& c : cases) {
    MemorySecretStore secrets;
    if (c.stored) secrets.items["wifi_psk"] = *c.stored;
    FlashConfig config = unattended();
    config.prefs.wifi_ssid = "Home";
    config.wifi_psk = c.given;
    const auto built = build_install_json(config, secrets);
    ASSERT_EQ(built.ok(), c.ok) << c.given.value_or("(none)");
    if (!c.ok) {
      EXPECT_EQ(built.error(), kMessage);
      continue;
    }
    const json wifi = json::parse(**built)["wifi"];
    EXPECT_EQ(wifi["ssid"], "Home");
    // Compares presence and value together, so an open network must have no "psk" key at all.
    EXPECT_EQ(wifi.contains("psk") ? std::optional<std::string>(wifi["psk"]) : std::nullopt, c.written);
    // The base prefs leave band, country and hidden at their defaults, so none of these may be
    // written.
    EXPECT_FALSE(wifi.contains("band") || wifi.contains("hidden") || wifi.contains("country"));
  }
}

TEST(InstallDocument, HashVerifiesIndependentlyAndIsTheOnlyDifference) {
  MemorySecretStore secrets;
  const FlashConfig config = unattended();
  const auto first = build_install_json(config, secrets);
  const auto second = build_install_json(config, secrets);
  ASSERT_TRUE(first.ok() && second.ok());
  // The random salt must make two builds differ, yet they must match once masked, so the hash is
  // the only part that varies.
  EXPECT_NE(**first, **second);
  EXPECT_EQ(with_hash_masked(**first), with_hash_masked(**second));

  const std::string hash = json::parse(**first)["admin"]["password_hash"];
  // That is 3 for "$6$", 16 for the salt, 1 for "$" and 86 for the hash.
  ASSERT_EQ(hash.size(), 106u);
  ASSERT_TRUE(hash.starts_with("$6$"));
  const std::string salt = hash.substr(3, 16);
  ProcessOptions options;
  // The newline ends the line that openssl passwd reads with -stdin.
  options.input = "admin-password\n";
  // Hashing the same password with the same salt through openssl passwd -6 must give the same
  // string, so the installer can check it with standard crypt.
  auto checked = run({"/usr/bin/openssl", "passwd", "-6", "-salt", salt, "-stdin"}, options);
  ASSERT_TRUE(checked.ok()) << checked.error();
  // trim drops the newline that openssl prints after the hash.
  EXPECT_EQ(trim(checked->out), hash);
}

}  // namespace
}  // namespace kiln
