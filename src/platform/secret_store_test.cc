#include "platform/libsecret_store.h"

#include <gtest/gtest.h>

#include "base/files.h"

namespace kiln {
namespace {

// Runs against the real Secret Service: tests/with_keyring.sh starts a
// private D-Bus session with an unlocked gnome-keyring for it.
class SystemSecretStore : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!env_var("KILN_TEST_KEYRING")) GTEST_SKIP() << "needs the private keyring session of tests/with_keyring.sh";
    for (const char* name : {account::kLuksPassphrase, account::kAdminPassword}) store.remove(name);
  }
  LibsecretStore store;
};

TEST_F(SystemSecretStore, SetGetReplaceDeleteAndMissing) {
  EXPECT_EQ(store.get(account::kLuksPassphrase), std::nullopt);
  ASSERT_TRUE(store.set(account::kLuksPassphrase, "correct horse").ok());
  EXPECT_EQ(store.get(account::kLuksPassphrase), "correct horse");
  ASSERT_TRUE(store.set(account::kLuksPassphrase, "pässwörd ✓").ok());
  EXPECT_EQ(store.get(account::kLuksPassphrase), "pässwörd ✓");
  // Items are kept apart by account.
  EXPECT_EQ(store.get(account::kAdminPassword), std::nullopt);
  store.remove(account::kLuksPassphrase);
  EXPECT_EQ(store.get(account::kLuksPassphrase), std::nullopt);
  store.remove(account::kLuksPassphrase);  // deleting twice is harmless
}

TEST_F(SystemSecretStore, ValueWithANulIsRefusedNotCutShort) {
  ASSERT_TRUE(store.set(account::kLuksPassphrase, "earlier-pass").ok());
  const auto stored = store.set(account::kLuksPassphrase, std::string("abc\0defghijk", 12));
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(stored.error(), "the value contains a NUL character");
  EXPECT_EQ(store.get(account::kLuksPassphrase), "earlier-pass");
  store.remove(account::kLuksPassphrase);
}

TEST_F(SystemSecretStore, MultiLineValuesSurviveWhole) {
  const std::string key = "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n-----END OPENSSH PRIVATE KEY-----\n";
  ASSERT_TRUE(store.set(account::kSshPrivateKey, key).ok());
  EXPECT_EQ(store.get(account::kSshPrivateKey), key);
  store.remove(account::kSshPrivateKey);
}

}  // namespace
}  // namespace kiln
