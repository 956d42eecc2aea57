// The SSH key commands as the page calls them: through the registry, with
// the program's App.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <regex>

#include "app/commands.h"
#include "tests/support/fake_program.h"
#include "tests/support/memory_secret_store.h"
#include "tests/support/recording_sink.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

using namespace std::chrono_literals;
using testing::FakeProgram;
using testing::MemorySecretStore;
using testing::TempDir;
namespace fs = std::filesystem;

class SshCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(temp); }

  Result<ordered_json> call(const std::string& name, const json& args) {
    if (!registry) {
      app.emplace(tools, events, secrets, ProcessEnvironment{.home = dir.path(), .temp_dir = temp});
      registry.emplace();
      register_commands(*registry, *app);
    }
    auto answered = std::make_shared<std::promise<Result<ordered_json>>>();
    auto reply = answered->get_future();
    registry->call(name, args, [answered](Result<ordered_json> r) { answered->set_value(std::move(r)); });
    if (reply.wait_for(30s) != std::future_status::ready) return fail("no reply");
    return reply.get();
  }

  TempDir dir;
  std::string temp = dir / "tmp";
  Tools tools;
  testing::RecordingSink events;
  MemorySecretStore secrets;
  std::optional<App> app;
  std::optional<CommandRegistry> registry;
};

TEST_F(SshCommandsTest, GenerateUsesTheProgramsTempFolderAndReportsFailures) {
  fs::create_directories(dir / "bin");
  FakeProgram keygen(dir / "bin", "ssh-keygen");
  keygen.otherwise({"", 1, "ssh-keygen: out of entropy\n"});
  tools.ssh_keygen = keygen.path();

  const auto reply = call("ssh_generate", {{"hostname", "Legion 5!"}, {"keyName", nullptr}});

  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "ssh-keygen failed: ssh-keygen: out of entropy");
  const auto calls = keygen.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0][6], "brenlowe-legion5");
  EXPECT_EQ(fs::path(calls[0][8]).parent_path().parent_path(), fs::path(temp));
  EXPECT_TRUE(fs::is_empty(temp));
}

TEST_F(SshCommandsTest, GenerateWithTheRealSshKeygen) {
  if (::access(tools.ssh_keygen.c_str(), X_OK) != 0) GTEST_SKIP() << tools.ssh_keygen << " is not installed";

  // No keyName at all: the default comment.
  const auto reply = call("ssh_generate", {{"hostname", "Legion 5!"}});

  ASSERT_TRUE(reply.ok()) << reply.error();
  std::vector<std::string> keys;
  for (const auto& [key, value] : reply->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"public_key", "private_key", "fingerprint", "comment"}));
  EXPECT_EQ((*reply)["comment"], "brenlowe-legion5");
  EXPECT_TRUE((*reply)["public_key"].get<std::string>().ends_with(" brenlowe-legion5"));
  EXPECT_TRUE((*reply)["fingerprint"].get<std::string>().starts_with("SHA256:"));
  EXPECT_TRUE(fs::is_empty(temp));
}

TEST_F(SshCommandsTest, GenerateNeedsAHostname) {
  const auto reply = call("ssh_generate", {{"keyName", "k"}});
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(),
            "invalid args `hostname` for command `ssh_generate`: command ssh_generate missing required key hostname");
}

TEST_F(SshCommandsTest, KeyNames) {
  const auto made = call("ssh_key_name_default", {{"hostname", "Legion 5!"}});
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_TRUE(std::regex_match(made->get<std::string>(), std::regex("^brenlowe-legion5-[a-z2-7]{4}$"))) << *made;

  const auto cleaned = call("ssh_key_name_clean", {{"name", "  My Lab Key!! "}, {"hostname", "x"}});
  ASSERT_TRUE(cleaned.ok()) << cleaned.error();
  EXPECT_EQ(*cleaned, "my-lab-key");
  const auto fallback = call("ssh_key_name_clean", {{"name", "!!!"}, {"hostname", "Legion 5!"}});
  ASSERT_TRUE(fallback.ok()) << fallback.error();
  EXPECT_EQ(*fallback, "brenlowe-legion5");
}

TEST_F(SshCommandsTest, KeychainStoresReplacesLoadsAndForgets) {
  const std::string account = account::kSshPrivateKey;
  struct Step {
    const char* command;
    json args;
    ordered_json reply;
    std::optional<std::string> stored;
  };
  const Step steps[] = {
      {"ssh_keychain_load", json::object(), nullptr, std::nullopt},
      {"ssh_keychain_store", {{"privateKey", nullptr}}, nullptr, std::nullopt},  // nothing to delete: fine
      {"ssh_keychain_store", {{"privateKey", "first key"}}, nullptr, "first key"},
      {"ssh_keychain_store", {{"privateKey", "second key"}}, nullptr, "second key"},
      {"ssh_keychain_load", json::object(), "second key", "second key"},
      {"ssh_keychain_store", {{"privateKey", ""}}, nullptr, std::nullopt},
      {"ssh_keychain_load", json::object(), nullptr, std::nullopt},
      {"ssh_keychain_store", {{"privateKey", "third key"}}, nullptr, "third key"},
      {"ssh_keychain_store", {{"privateKey", nullptr}}, nullptr, std::nullopt},
      {"ssh_keychain_load", json::object(), nullptr, std::nullopt},
  };
  for (const auto& step : steps) {
    const auto reply = call(step.command, step.args);
    ASSERT_TRUE(reply.ok()) << step.command << " " << step.args << ": " << reply.error();
    EXPECT_EQ(*reply, step.reply) << step.command << " " << step.args;
    const auto it = secrets.items.find(account);
    EXPECT_EQ(it == secrets.items.end() ? std::nullopt : std::optional(it->second), step.stored)
        << step.command << " " << step.args;
  }
}

TEST_F(SshCommandsTest, KeychainFailuresNameTheStoreNotTheKey) {
  secrets.fail_sets_with = "The user name or passphrase you entered is not correct.";
  const auto reply = call("ssh_keychain_store", {{"privateKey", "-----BEGIN OPENSSH PRIVATE KEY-----\nsecret"}});
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "Keychain: The user name or passphrase you entered is not correct.");
  EXPECT_TRUE(secrets.items.empty());
}

}  // namespace
}  // namespace kiln
