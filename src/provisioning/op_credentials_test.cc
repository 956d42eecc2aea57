/*
 * Tests read_op with a token file in a temporary home and an op placed in the optional tool
 * folders, either a FakeProgram or a hand-written script. They check what reaches op through its
 * arguments and its environment, which op is chosen, each failure message, and that an op which
 * hangs is stopped at the time limit.
 */
#include "provisioning/op_credentials.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "base/files.h"
#include "tests/support/fake_program.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

using testing::FakeProgram;
using testing::ScopedEnv;
using testing::TempDir;

constexpr const char* kAccount = "marrowick.1password.com";

// A home holding the service-account token and a folder of optional tools
// where `op` is placed.
struct OpFixture {
  TempDir dir;
  std::string home = dir / "home";
  std::string bin = dir / "bin";
  // tools follows home and bin in declaration order, so make_tools can create bin.
  Tools tools = make_tools();
  CredentialSource source{tools, home};

  OpFixture() { dir.write("home/.gantry/op-token-gantry", "service-account-token\n"); }
  Tools make_tools() {
    std::filesystem::create_directories(bin);
    Tools t;
    t.optional_tool_dirs = {bin};
    return t;
  }
  // A hand-written `op`: FakeProgram records arguments only, this one also
  // shows what reached its environment.
  void script_op(const std::string& body) {
    // Made executable so it can be found and run as op.
    dir.write("bin/op", "#!/bin/sh\n" + body);
    ::chmod((bin + "/op").c_str(), 0755);
  }
};

TEST(ReadOp, PassesTheTokenOnlyThroughTheEnvironmentAndTrimsTheAnswer) {
  OpFixture f;
  // The leading spaces and newline must not reach op; it sees only the trimmed token.
  f.dir.write("home/.gantry/op-token-gantry", "  service-account-token\n");
  // An unrelated variable of the test process must reach op too, so the token is added to the
  // inherited environment rather than replacing it.
  ScopedEnv inherited("KILN_OP_TEST_INHERITED", "kept");
  f.script_op(
      "printf '%s\\n' \"$@\" > \"$0.argv\"\n"
      "printf '%s' \"$OP_SERVICE_ACCOUNT_TOKEN\" > \"$0.token\"\n"
      "printf '%s' \"$KILN_OP_TEST_INHERITED\" > \"$0.inherited\"\n"
      "printf ' \\t wireless password \\n\\n'\n");

  auto credential = read_op(f.source, kWifiPasswordReference);
  ASSERT_TRUE(credential.ok()) << credential.error();
  // op printed " \t wireless password \n\n"; trimming keeps the inner space.
  EXPECT_EQ(*credential, "wireless password");

  const auto argv = read_file(f.bin + "/op.argv");
  ASSERT_TRUE(argv.ok());
  EXPECT_EQ(*argv, std::string("read\n") + kWifiPasswordReference + "\n--account\n" + kAccount + "\n");
  // The token text must not appear among the arguments.
  EXPECT_EQ(argv->find("service-account-token"), std::string::npos);
  EXPECT_EQ(read_file(f.bin + "/op.token").value_or("?"), "service-account-token");
  EXPECT_EQ(read_file(f.bin + "/op.inherited").value_or("?"), "kept");
}

TEST(ReadOp, RunsTheFirstOpFoundInTheToolFolders) {
  OpFixture f;
  const std::string first = f.dir / "first", second = f.dir / "second";
  std::filesystem::create_directories(first);
  std::filesystem::create_directories(second);
  // A missing folder is passed over; search order decides between the two ops.
  f.tools.optional_tool_dirs = {f.dir / "absent", first, second};
  FakeProgram op_first(first, "op"), op_second(second, "op");
  op_first.on({"read", "*", "--account", kAccount}, {"from-first\n"});
  op_second.on({"read", "*", "--account", kAccount}, {"from-second\n"});

  auto credential = read_op(f.source, kTailnetKeyReference);
  ASSERT_TRUE(credential.ok()) << credential.error();
  EXPECT_EQ(*credential, "from-first");
  EXPECT_EQ(op_first.calls(), (FakeProgram::Calls{{"read", kTailnetKeyReference, "--account", kAccount}}));
  EXPECT_TRUE(op_second.calls().empty());

  // With the first gone, the second folder's op answers.
  std::filesystem::remove(first + "/op");
  credential = read_op(f.source, kTailnetKeyReference);
  ASSERT_TRUE(credential.ok()) << credential.error();
  EXPECT_EQ(*credential, "from-second");
}

TEST(ReadOp, EveryFailureIsClear) {
  struct Case {
    const char* name;
    std::function<void(OpFixture&)> arrange;
    const char* error;  // a prefix of the error
    bool op_runs;
  } cases[] = {
      {"no token file", [](OpFixture& f) { std::filesystem::remove(f.home + "/.gantry/op-token-gantry"); },
       "the read-only GANTRY 1Password service token is unavailable", false},
      {"no token file and no op",
       [](OpFixture& f) {
         std::filesystem::remove(f.home + "/.gantry/op-token-gantry");
         // The token file is checked before op is looked for, so its error wins.
         f.tools.optional_tool_dirs = {f.dir / "absent"};
       },
       "the read-only GANTRY 1Password service token is unavailable", false},
      {"op in no folder",
       [](OpFixture& f) {
         // Neither folder holds an op.
         f.tools.optional_tool_dirs = {f.dir / "absent", f.dir / "home"};
       },
       "1Password CLI is not installed", false},
      {"op fails",
       [](OpFixture& f) {
         FakeProgram(f.bin, "op").otherwise({"", 1, "[ERROR] item not found\n"});
       },
       "could not read the approved provisioning credential", true},
      {"op cannot be started", [](OpFixture& f) { ::chmod((f.bin + "/op").c_str(), 0644); },
       "could not read the approved provisioning credential", false},
      {"only white space", [](OpFixture& f) { FakeProgram(f.bin, "op").otherwise({" \n\t \r\n"}); },
       "an approved provisioning credential was empty", true},
      {"nothing at all", [](OpFixture& f) { FakeProgram(f.bin, "op").otherwise({""}); },
       "an approved provisioning credential was empty", true},
      {"not UTF-8", [](OpFixture& f) { FakeProgram(f.bin, "op").otherwise({"pass\xff\xfeword\n"}); },
       "an approved provisioning credential was not UTF-8 text", true},
      {"more than 64 KiB", [](OpFixture& f) { FakeProgram(f.bin, "op").otherwise({std::string((64 << 10) + 1, 'k')}); },
       "could not read the approved provisioning credential: ", true},
  };
  for (const auto& c : cases) {
    OpFixture f;
    FakeProgram op(f.bin, "op");
    // A default answer for cases that leave op alone, so each failure comes from the arranged
    // change.
    op.otherwise({"never-used\n"});
    c.arrange(f);
    auto credential = read_op(f.source, kAdoptionTokenReference);
    ASSERT_FALSE(credential.ok()) << c.name << ": " << *credential;
    EXPECT_TRUE(credential.error().starts_with(c.error)) << c.name << ": " << credential.error();
    // op_runs separates failures before op runs from those after; the non-executable op never
    // runs, and 65537 bytes is one over the 64 KiB limit.
    EXPECT_EQ(op.calls().size(), c.op_runs ? 1u : 0u) << c.name;
  }
}

TEST(ReadOp, AHangingOpIsStoppedAtTheTimeLimit) {
  struct Case {
    const char* name;
    const char* script;
  } cases[] = {
      {"op itself hangs", "sleep 30\necho late\n"},
      // The answer is there and op has exited, but its output never ends.
      {"a child of op holds its output", "echo credential\nsleep 30 &\nexit 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpFixture f;
    f.script_op(c.script);
    // 300 ms rounds up in the message: (300 + 999) / 1000 = 1.
    f.source.time_limit = std::chrono::milliseconds(300);

    const auto started = std::chrono::steady_clock::now();
    auto credential = read_op(f.source, kTailnetKeyReference);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(credential.ok()) << *credential;
    EXPECT_EQ(credential.error(),
              "could not read the approved provisioning credential: 1Password CLI gave no answer within 1 seconds");
    // Far under the 30-second sleeps, so neither op nor its background child was waited for.
    EXPECT_LT(took, std::chrono::seconds(5));
  }
}

}  // namespace
}  // namespace kiln
