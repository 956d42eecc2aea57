/*
 * Tests timed_run against real processes: a scripted fake tool, a missing program, a hanging
 * script, and a shell that leaves a background child behind. Time bounds are loose, so only the
 * order of magnitude is checked.
 */
#include "wifitest/timed_run.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>

#include "base/files.h"
#include "tests/support/fake_program.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

using namespace std::chrono_literals;
using testing::FakeProgram;
using testing::TempDir;

TEST(WifiTestTimedRun, FinishedRunsKeepStatusAndOutputThenErrorText) {
  TempDir dir;
  FakeProgram tool(dir.path(), "tool");
  // Each argument list gets standard output, an exit status and standard error, as the
  // expectations below show.
  tool.on({"ok"}, {"out\n", 0, "err\n"});
  tool.on({"bad"}, {"half \xff\n", 4, "Error: x\n"});

  const auto ok = timed_run({tool.path(), "ok"}, 5s);
  EXPECT_EQ(ok.ending, TimedRun::Ending::kFinished);
  EXPECT_TRUE(ok.success);
  EXPECT_EQ(ok.text, "out\nerr\n");

  const auto bad = timed_run({tool.path(), "bad"}, 5s);
  EXPECT_EQ(bad.ending, TimedRun::Ending::kFinished);
  EXPECT_FALSE(bad.success);
  // The invalid byte becomes U+FFFD, and standard error follows standard output.
  EXPECT_EQ(bad.text, "half \uFFFD\nError: x\n");
}

TEST(WifiTestTimedRun, AProgramThatCannotStartNamesItselfAndTheReason) {
  const auto run = timed_run({"/nonexistent/networksetup", "-listallhardwareports"}, 5s);
  EXPECT_EQ(run.ending, TimedRun::Ending::kFailedToRun);
  EXPECT_FALSE(run.success);
  // The text is the program path, a colon, and the reason the start failed.
  EXPECT_EQ(run.text, "/nonexistent/networksetup: No such file or directory");
}

TEST(WifiTestTimedRun, AHungProgramIsKilledAtItsLimit) {
  TempDir dir;
  const std::string pid_file = dir / "pid";
  // The script records its own pid and then execs sleep, so the recorded pid is the very process
  // that must be killed.
  const std::string script =
      dir.write("hang", "#!/bin/sh\necho $$ > '" + pid_file + "'\necho partial\nexec sleep 30\n");
  ASSERT_EQ(::chmod(script.c_str(), 0755), 0);

  const auto began = std::chrono::steady_clock::now();
  const auto run = timed_run({script}, 300ms, 20ms);
  const auto took = std::chrono::steady_clock::now() - began;

  EXPECT_EQ(run.ending, TimedRun::Ending::kTimedOut);
  EXPECT_FALSE(run.success);
  EXPECT_EQ(run.text, "");
  // The kill comes only once the deadline has passed, so the run takes at least the limit, and the
  // "partial" line is dropped.
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 5s);
  const auto pid = read_file(pid_file);
  ASSERT_TRUE(pid.ok()) << pid.error();
  // Killed and reaped: the pid names no process any more.
  EXPECT_EQ(::kill(std::stoi(*pid), 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(WifiTestTimedRun, AChildHoldingTheOutputCannotStretchTheLimit) {
  // The program answers and exits at once; what it left behind keeps its
  // output open far past the limit.
  const auto began = std::chrono::steady_clock::now();
  // The shell exits at once, but the background sleep keeps the output pipe open. The final wait
  // therefore uses up the remaining limit and reports a timeout instead of "answer".
  const auto run = timed_run({"/bin/sh", "-c", "echo answer; sleep 30 & exit 0"}, 300ms, 20ms);
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(run.ending, TimedRun::Ending::kTimedOut);
  EXPECT_EQ(run.text, "");
  EXPECT_LT(took, 5s);
}

TEST(WifiTestTimedRun, AZeroLimitStopsTheProgramAtOnce) {
  const auto began = std::chrono::steady_clock::now();
  // With a zero limit the deadline is already past at the first check, so the program is killed on
  // the first pass.
  const auto run = timed_run({"/bin/sleep", "30"}, 0ms);
  EXPECT_EQ(run.ending, TimedRun::Ending::kTimedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
}

}  // namespace
}  // namespace kiln
