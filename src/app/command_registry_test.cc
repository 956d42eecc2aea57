/*
 * Checks the CommandRegistry contract with small handlers registered in SetUp. Argument errors are
 * answered before a handler does its work, and unknown or miscased names fail. Blocking jobs
 * answer from another thread and report throws with their prefix. Blocking calls overlap while
 * sync calls never do. Replies records every answer to one call, so a second answer would be
 * caught.
 */
#include "app/command_registry.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace kiln {
namespace {

using namespace std::chrono_literals;

// Collects every reply to one call.
struct Replies {
  std::mutex mutex;
  std::vector<Result<ordered_json>> got;
  // Set on the first answer only, since a promise may be set just once.
  std::promise<void> first;
  Reply callback() {
    return [this](Result<ordered_json> reply) {
      std::lock_guard lock(mutex);
      got.push_back(std::move(reply));
      if (got.size() == 1) first.set_value();
    };
  }
  const Result<ordered_json>& wait() {
    // Five seconds bounds the wait for a blocking job's thread to answer.
    EXPECT_EQ(first.get_future().wait_for(5s), std::future_status::ready);
    std::this_thread::sleep_for(10ms);  // room for a wrong second reply
    std::lock_guard lock(mutex);
    EXPECT_EQ(got.size(), 1u) << "every call is answered exactly once";
    return got.front();
  }
};

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Mirrors flash_image's argument handling; handler_runs counts only the calls that got past
    // every argument check.
    registry.add_sync("flash_image", [this](const Args& args) -> Result<ordered_json> {
      auto image = args.string("imageId");
      if (!image) return std::move(image).take_error();
      auto device = args.string("device");
      if (!device) return std::move(device).take_error();
      // The record parser returns the object's key count, so the reply shows what arrived: -1 for
      // an absent or null config, otherwise its size.
      auto config = args.optional_record<int>("config", [](const json& v) -> Result<int> {
        if (!v.is_object()) return fail("invalid type: " + json_kind(v) + ", expected struct FlashConfig");
        return static_cast<int>(v.size());
      });
      if (!config) return std::move(config).take_error();
      ++handler_runs;
      return ordered_json{{"image", *image}, {"config", config->has_value() ? **config : -1}};
    });
    registry.add_sync("ssh_key_name_default", [](const Args&) -> Result<ordered_json> { return ordered_json("plain"); });
    // A blocking command whose job throws for host "boom" and fails normally for "bad", so the
    // crash path and the plain error path can be told apart.
    registry.add_blocking("ssh_generate", "key generation crashed: ",
                          [](const Args& args) -> Result<CommandRegistry::Job> {
                            auto host = args.string("hostname");
                            if (!host) return std::move(host).take_error();
                            auto name = args.optional_string("keyName");
                            if (!name) return std::move(name).take_error();
                            return CommandRegistry::Job([h = *host]() -> Result<ordered_json> {
                              if (h == "boom") throw std::runtime_error("ssh-keygen vanished");
                              if (h == "bad") return fail("could not generate");
                              return ordered_json{{"host", h}};
                            });
                          });
  }

  // Works for both kinds of command, because Replies waits for the answer wherever it comes from.
  Result<ordered_json> call(const std::string& name, const json& args) {
    Replies replies;
    registry.call(name, args, replies.callback());
    return replies.wait();
  }

  CommandRegistry registry;
  int handler_runs = 0;
};

TEST_F(RegistryTest, ArgumentErrorsComeBeforeTheHandler) {
  struct Case {
    const char* name;
    json args;
    std::string error;
  };
  // The error names the first key that fails, in the order the handler reads them: imageId, then
  // device, then config.
  const Case cases[] = {
      {"missing key", json{{"device", "/dev/disk4"}},
       "invalid args `imageId` for command `flash_image`: command flash_image missing required key imageId"},
      {"key differing in case", json{{"imageid", "x"}, {"device", "/dev/disk4"}},
       "invalid args `imageId` for command `flash_image`: command flash_image missing required key imageId"},
      {"wrong type", json{{"imageId", 5}, {"device", "/dev/disk4"}},
       "invalid args `imageId` for command `flash_image`: invalid type: number 5, expected a string"},
      {"null for a required text", json{{"imageId", "x"}, {"device", nullptr}},
       "invalid args `device` for command `flash_image`: invalid type: null, expected a string"},
      {"record of the wrong kind", json{{"imageId", "x"}, {"device", "d"}, {"config", "yes"}},
       "invalid args `config` for command `flash_image`: invalid type: string \"yes\", expected struct FlashConfig"},
      {"arguments not an object", json::array({"x"}),
       "invalid args `imageId` for command `flash_image`: command flash_image missing required key imageId"},
  };
  for (const auto& c : cases) {
    const auto reply = call("flash_image", c.args);
    ASSERT_FALSE(reply.ok()) << c.name;
    EXPECT_EQ(reply.error(), c.error) << c.name;
  }
  // None of the cases reached the point where the handler counts a run.
  EXPECT_EQ(handler_runs, 0);
}

TEST_F(RegistryTest, OrNullArgumentsMayBeNullOrAbsent) {
  for (const json& args : {json{{"imageId", "a"}, {"device", "d"}},
                           json{{"imageId", "a"}, {"device", "d"}, {"config", nullptr}}}) {
    const auto reply = call("flash_image", args);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ((*reply)["config"], -1);
  }
  // {"k":1} has one key, so the handler reports 1.
  const auto with_config = call("flash_image", json{{"imageId", "a"}, {"device", "d"}, {"config", {{"k", 1}}}});
  ASSERT_TRUE(with_config.ok());
  EXPECT_EQ((*with_config)["config"], 1);
  // Three successful calls: two without a config and one with it.
  EXPECT_EQ(handler_runs, 3);
}

TEST_F(RegistryTest, UnknownAndMiscasedCommandsAreTheShellsError) {
  // Names match exactly, and the empty name is simply not found.
  for (const char* name : {"flash", "Catalog", "FLASH_IMAGE", ""}) {
    const auto reply = call(name, json::object());
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), std::string("command ") + name + " not found");
  }
}

TEST_F(RegistryTest, CommandsWithoutArgumentsIgnoreWhatTheyAreGiven) {
  // A handler that reads no keys is not rejected for extra ones.
  const auto reply = call("ssh_key_name_default", json{{"extra", 1}});
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(*reply, "plain");
}

TEST_F(RegistryTest, BlockingCommandsAnswerFromThePoolAndReportCrashes) {
  struct Case {
    json args;
    bool ok;
    std::string text;
  };
  const Case cases[] = {
      {json{{"hostname", "lab"}, {"keyName", nullptr}}, true, R"({"host":"lab"})"},
      {json{{"hostname", "bad"}}, false, "could not generate"},
      {json{{"hostname", "boom"}}, false, "key generation crashed: ssh-keygen vanished"},
      {json{{"hostname", 1}}, false,
       "invalid args `hostname` for command `ssh_generate`: invalid type: number 1, expected a string"},
  };
  for (const auto& c : cases) {
    const auto reply = call("ssh_generate", c.args);
    ASSERT_EQ(reply.ok(), c.ok) << c.text;
    EXPECT_EQ(reply.ok() ? compact(*reply) : reply.error(), c.text);
  }
}

TEST_F(RegistryTest, BlockingCallsRunBesideEachOther) {
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  registry.add_blocking("wifi_test", "Wi-Fi test crashed: ", [open](const Args&) -> Result<CommandRegistry::Job> {
    return CommandRegistry::Job([open]() -> Result<ordered_json> {
      // Holds each job until the gate opens; if it never opens, the throw becomes a crash reply
      // rather than a hung test.
      if (open.wait_for(5s) != std::future_status::ready) throw std::runtime_error("never released");
      return ordered_json(true);
    });
  });
  Replies first, second;
  // Both calls return at once; neither answers until released.
  registry.call("wifi_test", json::object(), first.callback());
  registry.call("wifi_test", json::object(), second.callback());
  // A sync call answered while two blocking jobs are held shows that those jobs do not occupy the
  // calling thread.
  const auto sync_reply = call("ssh_key_name_default", json::object());
  EXPECT_TRUE(sync_reply.ok());
  gate.set_value();
  EXPECT_TRUE(first.wait().ok());
  EXPECT_TRUE(second.wait().ok());
}

TEST_F(RegistryTest, ASyncHandlerThatThrowsIsStillAnsweredOnce) {
  registry.add_sync("catalog", [](const Args&) -> Result<ordered_json> { throw std::runtime_error("bug"); });
  const auto reply = call("catalog", json::object());
  ASSERT_FALSE(reply.ok());
  // The thrown text follows the "command <name> failed: " prefix that sync commands get.
  EXPECT_EQ(reply.error(), "command catalog failed: bug");
}

TEST_F(RegistryTest, SyncCommandsRunOneAtATime) {
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  registry.add_sync("get_settings", [&](const Args&) -> Result<ordered_json> {
    const int now = ++inside;
    // Records the highest number of handlers seen inside at once.
    most = std::max(most.load(), now);
    // The sleep gives concurrent calls time to overlap if they could.
    std::this_thread::sleep_for(20ms);
    --inside;
    return ordered_json(nullptr);
  });
  std::vector<std::thread> callers;
  for (int i = 0; i < 4; ++i) {
    // Four threads call at once; each reply is discarded, since only the overlap count matters.
    callers.emplace_back([this] { registry.call("get_settings", json::object(), [](Result<ordered_json>) {}); });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(most.load(), 1);
}

}  // namespace
}  // namespace kiln
