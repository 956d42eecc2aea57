/*
 * Tests the settings store against a temporary home folder and an in-memory secret store that
 * records each get, set and delete. The remembered() helper builds a Remember-on input with
 * hostname "lab" and the chosen secrets. The tests cover defaults, lenient file reading, stored
 * values that are not UTF-8, the order of writes, validation before any write, the file's
 * permissions, stopping at the first store failure, and the full wipe when Remember is off.
 */
#include "settings/settings_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/files.h"
#include "tests/support/memory_secret_store.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

using kiln::testing::MemorySecretStore;
using kiln::testing::TempDir;

// This mirrors the path settings_path builds beneath a home folder.
const std::string kSettings = "Library/Application Support/network.marrowick.kilnpress/settings.json";

class SettingsStoreTest : public ::testing::Test {
 protected:
  // Each argument follows the tri-state rule: nullopt keeps, "" deletes, and a value replaces.
  SettingsInput remembered(std::optional<std::string> luks, std::optional<std::string> admin,
                           std::optional<std::string> wifi) {
    SettingsInput input;
    input.prefs.remember = true;
    input.prefs.mode = "unattended";
    input.prefs.hostname = "lab";
    input.luks_passphrase = std::move(luks);
    input.admin_password = std::move(admin);
    input.wifi_psk = std::move(wifi);
    return input;
  }

  TempDir home_;
  MemorySecretStore secrets_;
};

TEST_F(SettingsStoreTest, NothingStoredShowsDefaults) {
  // With no file and an empty store, the prefs are defaults with mode normalised to "attended".
  const SettingsView shown = view(home_.path(), secrets_);
  EXPECT_EQ(compact(shown.to_json()),
            R"({"prefs":{"mode":"attended","remember":false,"admin_username":"","hostname":"","timezone":"",)"
            R"("keyboard":"","locale":"","ssh_enabled":false,"ssh_authorized_key":"","ssh_key_name":"",)"
            R"("wifi_ssid":"","wifi_country":"","wifi_hidden":false,"wifi_band":""},"has_ssh_key":false,)"
            R"("has_luks":false,"has_admin_password":false,"has_wifi_psk":false})");
  // Presence is asked in a fixed order.
  EXPECT_EQ(secrets_.calls, (std::vector<std::string>{"get ssh_private_key", "get luks_passphrase",
                                                      "get admin_password", "get wifi_psk"}));
}

TEST_F(SettingsStoreTest, StoredFilesAreReadLeniently) {
  struct Case {
    const char* text;
    std::string mode;
    std::string hostname;
  };
  // Mode is normalised while other fields survive, and unknown keys are ignored. A wrong type,
  // non-JSON text, or bytes that are not UTF-8 all reset every field.
  const Case cases[] = {
      {R"({"mode":"Unattended","hostname":"lab"})", "attended", "lab"},
      {R"({"mode":"unattended","future_key":{"a":1}})", "unattended", ""},
      {R"({"remember":"yes","hostname":"lab"})", "attended", ""},
      {"not json at all", "attended", ""},
      {"\xFF\xFE{}", "attended", ""},
  };
  for (const auto& c : cases) {
    home_.write(kSettings, c.text);
    const SettingsView shown = view(home_.path(), secrets_);
    EXPECT_EQ(shown.prefs.mode, c.mode) << c.text;
    EXPECT_EQ(shown.prefs.hostname, c.hostname) << c.text;
  }
}

TEST_F(SettingsStoreTest, SecretsThatAreNotUtf8CountAsMissing) {
  // The store reports these bytes as no item, while the valid entry still counts as present.
  secrets_.items["wifi_psk"] = "\xFF\xFE";
  secrets_.items["luks_passphrase"] = "fine";
  const SettingsView shown = view(home_.path(), secrets_);
  EXPECT_FALSE(shown.has_wifi_psk);
  EXPECT_TRUE(shown.has_luks);
  EXPECT_EQ(keychain_get(secrets_, "wifi_psk"), std::nullopt);
}

TEST_F(SettingsStoreTest, RememberOnWritesTheFileThenTouchesSecretsInOrder) {
  secrets_.items = {{"luks_passphrase", "old-luks-pass"}, {"admin_password", "old-admin-pw"}};
  // The passphrase is absent and must stay, the admin password is empty and must be deleted, and
  // the Wi-Fi password must be replaced.
  const auto saved = save_settings(home_.path(), remembered(std::nullopt, "", "new-wifi-pw"), secrets_);
  ASSERT_TRUE(saved.ok()) << saved.error();
  // Absent keeps, empty deletes, a value replaces.
  EXPECT_EQ(secrets_.items, (std::map<std::string, std::string>{{"luks_passphrase", "old-luks-pass"},
                                                                {"wifi_psk", "new-wifi-pw"}}));
  // Only the first two calls are the writes; the gets that follow come from the view save_settings
  // returns.
  EXPECT_EQ(std::vector<std::string>(secrets_.calls.begin(), secrets_.calls.begin() + 2),
            (std::vector<std::string>{"delete admin_password", "set wifi_psk"}));
  EXPECT_TRUE(saved->has_luks);
  EXPECT_FALSE(saved->has_admin_password);
  EXPECT_TRUE(saved->has_wifi_psk);
  EXPECT_EQ(saved->prefs.hostname, "lab");
  // Two-space pretty JSON in field order, no trailing newline, no secret.
  const std::string file = *read_file(home_ / kSettings);
  EXPECT_TRUE(file.starts_with("{\n  \"mode\": \"unattended\",\n  \"remember\": true,\n")) << file;
  EXPECT_TRUE(file.ends_with("\n  \"wifi_band\": \"\"\n}")) << file;
  EXPECT_EQ(file.find("new-wifi-pw"), std::string::npos);
}

TEST_F(SettingsStoreTest, FailedValidationWritesNothing) {
  auto input = remembered("a-passphrase", std::nullopt, std::nullopt);
  // A leading dash fails prefs validation before the file or the store is touched.
  input.prefs.hostname = "-bad";
  const auto saved = save_settings(home_.path(), input, secrets_);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Hostname: letters, digits and dashes only (max 63).");
  EXPECT_FALSE(std::filesystem::exists(home_ / kSettings));
  EXPECT_TRUE(secrets_.calls.empty());
}

TEST_F(SettingsStoreTest, SecretWithANulIsRefusedBeforeAnythingIsWritten) {
  // The secret store would keep only "abc" and the page would show it as set.
  home_.write(kSettings, R"({"hostname":"old"})");
  secrets_.items["luks_passphrase"] = "old-luks-pass";
  const auto saved = save_settings(home_.path(), remembered(std::string("abc\0defghijk", 12), std::nullopt, std::nullopt), secrets_);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Disk passphrase must not contain a NUL character.");
  EXPECT_EQ(*read_file(home_ / kSettings), R"({"hostname":"old"})");
  EXPECT_TRUE(secrets_.calls.empty());
  EXPECT_EQ(secrets_.items["luks_passphrase"], "old-luks-pass");
}

TEST_F(SettingsStoreTest, FileIsPrivateToTheUserEvenWhenItWasNot) {
  const auto mode_of = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  };
  // A permissive umask and a 0644 file show that the 0600 mode is applied on replace, not
  // inherited from the old file.
  const mode_t old_mask = ::umask(022);
  const std::string path = home_.write(kSettings, "{}");
  ::chmod(path.c_str(), 0644);
  const auto replaced = save_settings(home_.path(), remembered(std::nullopt, std::nullopt, std::nullopt), secrets_);
  const auto mode_after_save = mode_of(path);
  const auto wiped = save_settings(home_.path(), SettingsInput{}, secrets_);  // remember off: a fresh file
  const auto mode_after_wipe = mode_of(path);
  ::umask(old_mask);
  ASSERT_TRUE(replaced.ok() && wiped.ok());
  EXPECT_EQ(mode_after_save, 0600u);
  EXPECT_EQ(mode_after_wipe, 0600u);
}

TEST_F(SettingsStoreTest, UnwritableFileLeavesSecretsUntouched) {
  // A file where the settings folder should be.
  home_.write("Library/Application Support/network.marrowick.kilnpress", "in the way");
  const auto saved = save_settings(home_.path(), remembered("a-passphrase", std::nullopt, std::nullopt), secrets_);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Not a directory");
  EXPECT_TRUE(secrets_.calls.empty());
}

TEST_F(SettingsStoreTest, FailedSecretStoreKeepsWhatWasWrittenBefore) {
  // Every set now fails. The passphrase is absent, so the first call is the admin password's set,
  // and the Wi-Fi set is never reached.
  secrets_.fail_sets_with = "User interaction is not allowed.";
  const auto saved = save_settings(home_.path(), remembered(std::nullopt, "an-admin-pw", "wifi-pass"), secrets_);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Keychain: User interaction is not allowed.");
  EXPECT_TRUE(std::filesystem::exists(home_ / kSettings));
  // Stopped at the first failing store: the Wi-Fi password was never tried.
  EXPECT_EQ(secrets_.calls, std::vector<std::string>{"set admin_password"});
}

TEST_F(SettingsStoreTest, RememberOffWipesEverythingAndLeavesDefaults) {
  secrets_.items = {{"luks_passphrase", "l"}, {"admin_password", "a"}, {"wifi_psk", "w"}, {"ssh_private_key", "k"}};
  home_.write(kSettings, R"({"hostname":"old"})");
  // Both a Remember-off input that carries values and an empty object must wipe. On the second
  // pass the store is already empty, yet the four deletes still run.
  for (const json& input : {json::parse(R"({"prefs":{"remember":false,"hostname":"new"},"wifi_psk":"x"})"),
                            json::parse(R"({})")}) {
    const auto parsed = settings_input_from_json(input);
    ASSERT_TRUE(parsed.ok());
    const auto saved = save_settings(home_.path(), *parsed, secrets_);
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(saved->prefs, normalised(Prefs{}));
    EXPECT_FALSE(saved->has_ssh_key || saved->has_luks || saved->has_admin_password || saved->has_wifi_psk);
    EXPECT_TRUE(secrets_.items.empty());
    EXPECT_EQ(std::vector<std::string>(secrets_.calls.begin(), secrets_.calls.begin() + 4),
              (std::vector<std::string>{"delete luks_passphrase", "delete admin_password", "delete wifi_psk",
                                        "delete ssh_private_key"}));
    EXPECT_NE(read_file(home_ / kSettings)->find("\"mode\": \"attended\""), std::string::npos);
    // Cleared so the next pass checks only its own calls.
    secrets_.calls.clear();
  }
}

TEST(SettingsPath, FollowsHomeOrIsRelative) {
  EXPECT_EQ(settings_path("/home/ada"), "/home/ada/" + kSettings);
  // An empty home yields the relative path with no leading slash.
  EXPECT_EQ(settings_path(""), kSettings);
}

}  // namespace
}  // namespace kiln
