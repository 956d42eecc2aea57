/*
 * Runs the fake through the real process runner and checks two things: that argument vectors come
 * back exactly as given, including empty, quoted, multi-line and invalid UTF-8 ones, and that
 * answers follow the first matching rule, with the 127 fallback when no rule matches.
 */
#include "tests/support/fake_program.h"

#include <gtest/gtest.h>

#include "platform/process.h"
#include "tests/support/temp_dir.h"

namespace kiln::testing {
namespace {

TEST(FakeProgram, RecordsEveryArgumentVectorExactly) {
  TempDir dir;
  FakeProgram fake(dir.path(), "tool");
  // An empty Answer makes the fallback exit 0 with no output.
  fake.otherwise({});
  ASSERT_TRUE(run({fake.path()}).ok());
  ASSERT_TRUE(run({fake.path(), "a b", "", "it's \"q\"", "line\nbreak", "caf\xc3\xa9", "\xff"}).ok());
  // The first run had no arguments and is recorded as an empty vector; the lone "\xff" byte is not
  // UTF-8 and comes back as U+FFFD.
  EXPECT_EQ(fake.calls(), (FakeProgram::Calls{{}, {"a b", "", "it's \"q\"", "line\nbreak", "caf\xc3\xa9", "\uFFFD"}}));
}

TEST(FakeProgram, AnswersByTheFirstMatchingRule) {
  TempDir dir;
  FakeProgram fake(dir.path(), "tool");
  // The literal-star rule comes before the glob, so the argument "/dev/disk*" is answered by it
  // first.
  fake.on({"info", "/dev/disk[*]"}, {"literal star\n"});
  fake.on({"info", "/dev/disk*"}, {"disk \xff\n", 0, "warn\n"});
  fake.on({"info", "*"}, {"", 3});
  ProcessOptions capture_err;
  capture_err.err = Output::kCapture;
  struct Case {
    std::vector<std::string> args;
    std::string out;
    int status;
    std::string err;
  };
  // The last two cases have one and three arguments; no two-pattern rule matches them, so the
  // default answer is given.
  const Case cases[] = {
      {{"info", "/dev/disk*"}, "literal star\n", 0, ""},
      {{"info", "/dev/disk4s1"}, "disk \xff\n", 0, "warn\n"},
      {{"info", "disk4"}, "", 3, ""},
      {{"info"}, "", 127, "tool (fake): no answer for these arguments\n"},
      {{"info", "disk4", "more"}, "", 127, "tool (fake): no answer for these arguments\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{fake.path()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto done = run(argv, capture_err);
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_EQ(done->out, c.out) << c.args.size();
    EXPECT_EQ(done->status.code, c.status) << c.args.size();
    EXPECT_EQ(done->err, c.err) << c.args.size();
  }

  // The five runs above plus this one make the six recorded calls.
  fake.otherwise({"fallback", 0});  // answers may change between starts
  auto done = run({fake.path(), "other"});
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(done->out, "fallback");
  EXPECT_EQ(fake.calls().size(), 6u);
}

}  // namespace
}  // namespace kiln::testing
