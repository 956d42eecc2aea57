// The wifi_test command replies with the test's result and reports its phases.

#include <gtest/gtest.h>

#include <future>

#include "app/commands.h"
#include "tests/support/fake_program.h"
#include "tests/support/memory_secret_store.h"
#include "tests/support/recording_sink.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

// Fake networksetup and system_profiler programs in a temporary folder answer fixed arguments with
// fixed output and exit codes, so the command runs without real hardware.
TEST(WifiTestCommand, RepliesWithTheResultAndSendsThePhases) {
  testing::TempDir dir;
  testing::FakeProgram networksetup(dir.path(), "networksetup");
  testing::FakeProgram profiler(dir.path(), "system_profiler");
  networksetup.on({"-listallhardwareports"}, {"Hardware Port: Wi-Fi\nDevice: en1\n"});
  networksetup.on({"-getairportnetwork", "en1"}, {"You are not associated with an AirPort network.\n"});
  // Joining with the stored password exits with status 1 and an error code, which the command
  // reports as wrong_password.
  networksetup.on({"-setairportnetwork", "en1", "Cafe", "from-keychain"}, {"Error: -3900\n", 1});
  // The scan lists Cafe as a nearby network.
  profiler.on({"SPAirPortDataType", "-json"},
              {R"({"SPAirPortDataType":[{"spairport_airport_interfaces":[)"
               R"({"spairport_airport_other_local_wireless_networks":[{"_name":"Cafe"}]}]}]})"});
  testing::RecordingSink events;
  testing::MemorySecretStore secrets;
  // The arguments give an empty psk; the fake join answers only to the stored wifi_psk value.
  secrets.items["wifi_psk"] = "from-keychain";
  App app{Tools::with_standins(dir.path()), events, secrets, ProcessEnvironment{}};
  CommandRegistry registry;
  register_commands(registry, app);

  // Answered later, from the pool.
  std::promise<Result<ordered_json>> answered;
  auto answer = answered.get_future();
  // The reply comes later from the pool, so the callback fulfils a promise that the test waits on.
  registry.call("wifi_test", json{{"ssid", "Cafe"}, {"psk", ""}},
                [&answered](Result<ordered_json> r) { answered.set_value(std::move(r)); });
  // Bounded at 30 seconds so a lost reply fails the test instead of hanging it.
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const std::optional<Result<ordered_json>> reply = answer.get();
  ASSERT_TRUE(reply->ok()) << reply->error();
  EXPECT_EQ(**reply, (ordered_json{{"outcome", "wrong_password"},
                                   {"message", "The password was rejected."},
                                   {"previous", nullptr},
                                   {"restored", nullptr}}));
  // The test sends two phase events before replying.
  EXPECT_EQ(events.names(), (std::vector<std::string>{"wifi-test-phase", "wifi-test-phase"}));
}

TEST(WifiTestCommand, RefusesMissingArguments) {
  testing::RecordingSink events;
  testing::MemorySecretStore secrets;
  App app{Tools{}, events, secrets, ProcessEnvironment{}};
  CommandRegistry registry;
  register_commands(registry, app);

  std::optional<Result<ordered_json>> reply;
  // No psk is given. The reply must already be set when call returns, since it is checked without
  // waiting.
  registry.call("wifi_test", json{{"ssid", "Cafe"}}, [&reply](Result<ordered_json> r) { reply = std::move(r); });
  ASSERT_TRUE(reply.has_value());
  EXPECT_FALSE(reply->ok());
  // A refused call sends no phase events.
  EXPECT_TRUE(events.events().empty());
}

}  // namespace
}  // namespace kiln
