// The page and the back end agree on the command names: every command the
// page's bridge calls is registered here, and one not built yet says so.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>

#include "app/commands.h"
#include "base/files.h"
#include "tests/support/memory_secret_store.h"
#include "tests/support/recording_sink.h"

namespace kiln {
namespace {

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

TEST(CommandContract, EveryCommandThePageCallsIsRegisteredOrRefusesClearly) {
  testing::RecordingSink events;
  testing::MemorySecretStore secrets;
  App app{Tools{}, events, secrets, ProcessEnvironment{}};
  CommandRegistry registry;
  register_commands(registry, app);

  const auto called = commands_the_page_calls();
  ASSERT_GE(called.size(), 6u) << "the declarations were not found";
  for (const auto& name : called) {
    EXPECT_TRUE(std::find(kCommandNames.begin(), kCommandNames.end(), name) != kCommandNames.end())
        << name << " is not one of the program's commands";
    EXPECT_TRUE(registry.has(name)) << name;
  }
  for (const auto name : {"wifi_scan", "adoption_status"}) {
    std::optional<Result<ordered_json>> reply;
    registry.call(name, json::object(), [&reply](Result<ordered_json> r) { reply = std::move(r); });
    ASSERT_TRUE(reply.has_value());
    ASSERT_FALSE(reply->ok());
    EXPECT_EQ(reply->error(), not_built_message(name));
  }
}

}  // namespace
}  // namespace kiln
