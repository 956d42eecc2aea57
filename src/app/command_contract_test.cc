// The page and the back end agree on the command names: every command the
// page's bridge calls is registered here.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>

#include "app/commands.h"
#include "base/files.h"
#include "tests/support/fake_program.h"
#include "tests/support/memory_secret_store.h"
#include "tests/support/recording_sink.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

// Collects the command names the page's bridge declares by scanning its TypeScript source. Each
// `invoke<...>("name"` match contributes its quoted name, made of lowercase letters and
// underscores. Throws rather than returning an empty set when the file cannot be read.
std::set<std::string> commands_the_page_calls() {
  const auto source = read_file(std::string(KILN_SOURCE_DIR) + "/ui/src/bridge/commands.ts");
  if (!source) throw std::runtime_error("cannot read the page's command declarations: " + source.error());
  std::set<std::string> names;
  const std::regex call(R"(invoke<[^(]*>\(\s*"([a-z_]+)\")");
  for (auto it = std::sregex_iterator(source->begin(), source->end(), call); it != std::sregex_iterator(); ++it) {
    names.insert((*it)[1]);
  }
  return names;
}

TEST(CommandContract, EveryCommandThePageCallsIsRegistered) {
  testing::RecordingSink events;
  testing::MemorySecretStore secrets;
  // Default tools are enough, because the commands are only registered here and never called.
  App app{Tools{}, events, secrets, ProcessEnvironment{}};
  CommandRegistry registry;
  register_commands(registry, app);

  const auto called = commands_the_page_calls();
  // The floor of six keeps a regex that matches nothing from passing the loops below with no
  // checks made.
  ASSERT_GE(called.size(), 6u) << "the declarations were not found";
  for (const auto& name : called) {
    // Each name must be both listed in kCommandNames and registered; the two checks fail
    // separately.
    EXPECT_TRUE(std::find(kCommandNames.begin(), kCommandNames.end(), name) != kCommandNames.end())
        << name << " is not one of the program's commands";
    EXPECT_TRUE(registry.has(name)) << name;
  }
  // The reverse direction: every name in kCommandNames has a handler, whether or not the page
  // calls it.
  for (const auto name : kCommandNames) EXPECT_TRUE(registry.has(std::string(name))) << name;
}

TEST(CommandContract, WifiScanRepliesWithTheScanOrWhyTheProfilerDidNotStart) {
  testing::TempDir dir;
  testing::FakeProgram profiler(dir.path(), "system_profiler");
  testing::FakeProgram networksetup(dir.path(), "networksetup");
  // Scripted output for the two programs wifi_scan runs: a profile listing one open network on
  // en1, and a preferred-networks list naming Home.
  profiler.on({"SPAirPortDataType", "-json"},
              {R"({"SPAirPortDataType": [{"spairport_airport_interfaces": [{"_name": "en1",
                   "spairport_airport_other_local_wireless_networks": [{"_name": "Cafe",
                     "spairport_security_mode": "spairport_security_mode_none"}]}]}]})"});
  networksetup.on({"-listpreferredwirelessnetworks", "en1"}, {"Preferred networks on en1:\n\tHome\n"});
  testing::RecordingSink events;
  testing::MemorySecretStore secrets;
  App app{Tools::with_standins(dir.path()), events, secrets, ProcessEnvironment{}};
  CommandRegistry registry;
  register_commands(registry, app);
  // wifi_scan is sync, so the reply is already set when registry.call returns; an empty optional
  // would mean no answer came.
  const auto call = [&registry]() {
    std::optional<Result<ordered_json>> reply;
    registry.call("wifi_scan", json::object(), [&reply](Result<ordered_json> r) { reply = std::move(r); });
    return reply;
  };

  auto reply = call();
  ASSERT_TRUE(reply.has_value());
  ASSERT_TRUE(reply->ok()) << reply->error();
  EXPECT_EQ(compact(**reply), R"({"networks":[{"ssid":"Cafe","secure":false,"signal":null,"current":false,"bands":[],)"
                              R"("security":"open"}],"redacted":false,"known":["Home"],"interface":"en1"})");

  // Pointing the profiler at a missing path turns the next scan into an error reply that names the
  // program.
  app.tools.system_profiler = dir / "missing/system_profiler";
  reply = call();
  ASSERT_TRUE(reply.has_value());
  ASSERT_FALSE(reply->ok());
  EXPECT_EQ(reply->error(), "system_profiler: No such file or directory");
}

}  // namespace
}  // namespace kiln
