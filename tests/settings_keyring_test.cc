// The settings commands through the command line against the real Secret
// Service, in the private keyring session of tests/with_keyring.sh.

#include <gtest/gtest.h>

#include <sstream>

#include "app/cli.h"
#include "base/files.h"
#include "base/json.h"
#include "platform/libsecret_store.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

using kiln::testing::TempDir;

class SystemSecretStoreSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!env_var("KILN_TEST_KEYRING")) GTEST_SKIP() << "needs the private keyring session of tests/with_keyring.sh";
    for (const char* name :
         {account::kLuksPassphrase, account::kAdminPassword, account::kWifiPsk, account::kSshPrivateKey}) {
      store_.remove(name);
    }
  }

  json call(const std::string& command, const std::string& args = "") {
    std::istringstream in;
    std::ostringstream out, err;
    std::vector<std::string> argv{command};
    if (!args.empty()) argv.push_back(args);
    run_cli(argv, CliMachine{Tools::for_this_machine(), ProcessEnvironment{.home = home_.path()}, store_}, in, out, err);
    return json::parse(out.str());
  }

  LibsecretStore store_;
  TempDir home_;
};

TEST_F(SystemSecretStoreSettings, SaveKeepsSecretsInTheStoreAndOnlyFlagsOnThePage) {
  EXPECT_EQ(call("get_settings")["ok"]["has_luks"], false);

  const json saved = call("save_settings", R"({"input":{"prefs":{"remember":true,"mode":"unattended",)"
                                           R"("hostname":"lab"},"luks_passphrase":"disk-pass-123",)"
                                           R"("admin_password":"admin-pass-1"}})");
  ASSERT_TRUE(saved.contains("ok")) << saved;
  EXPECT_EQ(saved["ok"]["has_luks"], true);
  EXPECT_EQ(saved["ok"]["has_admin_password"], true);
  EXPECT_EQ(saved["ok"]["has_wifi_psk"], false);
  EXPECT_EQ(store_.get(account::kLuksPassphrase), "disk-pass-123");
  const std::string file =
      *read_file(home_ / "Library/Application Support/network.marrowick.kilnpress/settings.json");
  EXPECT_EQ(file.find("disk-pass-123"), std::string::npos);
  EXPECT_EQ(call("get_settings")["ok"]["prefs"]["hostname"], "lab");

  // Remember off wipes the file's values and every stored secret.
  ASSERT_TRUE(store_.set(account::kSshPrivateKey, "key").ok());
  const json wiped = call("save_settings", R"({"input":{"prefs":{"remember":false}}})");
  EXPECT_EQ(wiped["ok"]["has_luks"], false);
  EXPECT_EQ(wiped["ok"]["has_ssh_key"], false);
  EXPECT_EQ(store_.get(account::kAdminPassword), std::nullopt);
  EXPECT_EQ(call("get_settings")["ok"]["prefs"]["hostname"], "");
}

TEST_F(SystemSecretStoreSettings, SecretWithANulIsRefusedAndNothingIsStored) {
  // The Secret Service would keep "abc" and the page would show a passphrase as set.
  const json saved = call("save_settings", R"({"input":{"prefs":{"remember":true},)"
                                           R"("luks_passphrase":"abc\u0000defghijk"}})");
  EXPECT_EQ(saved, json::parse(R"({"error":"Disk passphrase must not contain a NUL character."})"));
  EXPECT_EQ(store_.get(account::kLuksPassphrase), std::nullopt);
  EXPECT_EQ(call("get_settings")["ok"]["has_luks"], false);
}

TEST_F(SystemSecretStoreSettings, AGeneratedPrivateKeyRoundTripsThroughTheKeyring) {
  const json pair = call("ssh_generate", R"({"hostname":"lab"})");
  ASSERT_TRUE(pair.contains("ok")) << pair;
  const std::string private_key = pair["ok"]["private_key"];
  ASSERT_TRUE(private_key.starts_with("-----BEGIN OPENSSH PRIVATE KEY-----")) << private_key;

  EXPECT_EQ(call("ssh_keychain_store", json{{"privateKey", private_key}}.dump()), json::parse(R"({"ok":null})"));
  EXPECT_EQ(call("ssh_keychain_load")["ok"], private_key);
  EXPECT_EQ(call("ssh_keychain_store", R"({"privateKey":null})"), json::parse(R"({"ok":null})"));
  EXPECT_EQ(call("ssh_keychain_load"), json::parse(R"({"ok":null})"));
}

}  // namespace
}  // namespace kiln
