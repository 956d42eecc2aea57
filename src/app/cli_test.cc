#include "app/cli.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/json.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

using kiln::testing::ScopedEnv;
using kiln::testing::TempDir;

struct CliRun {
  int status;
  std::string out;
  std::string err;
};

CliRun cli(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = run_cli(args, out, err);
  return {status, out.str(), err.str()};
}

TEST(Cli, CatalogPrintsTheFiveEntriesAsOneReply) {
  TempDir home;
  ScopedEnv env("HOME", home.path().c_str());
  const auto run = cli({"catalog"});
  EXPECT_EQ(run.status, 0);
  const json reply = json::parse(run.out);
  ASSERT_TRUE(reply.contains("ok"));
  ASSERT_EQ(reply["ok"].size(), 5u);
  EXPECT_EQ(reply["ok"][3]["status"], "download");
}

TEST(Cli, ErrorsAreRepliesWithExitStatusOne) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err_start;
  };
  const Case cases[] = {
      {{"no_such_command"}, R"({"error":"command no_such_command not found"})"
                            "\n",
       ""},
      {{"catalog", "{not json"}, "", "kilnpress: the arguments are not valid JSON"},
      {{}, "", "usage: kilnpress call <command> [<json-args>]"},
      {{"catalog", "{}", "extra"}, "", "usage: kilnpress call"},
  };
  for (const auto& c : cases) {
    const auto run = cli(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.out);
    EXPECT_TRUE(run.err.starts_with(c.err_start)) << run.err;
  }
}

}  // namespace
}  // namespace kiln
