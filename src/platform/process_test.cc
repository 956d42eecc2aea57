#include "platform/process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "base/files.h"
#include "base/text.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

using namespace std::chrono_literals;
using kiln::testing::TempDir;

TEST(Process, PassesArgumentsVerbatimWithoutAShell) {
  auto done = run({"/bin/printf", "%s|", "it's", "a b", "$HOME", ";rm -rf /"});
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_TRUE(done->status.success());
  EXPECT_EQ(done->out, "it's|a b|$HOME|;rm -rf /|");
}

TEST(Process, CapturesBothStreamsAndFeedsLargeInput) {
  // More than a pipe buffer each way: the runner must not deadlock.
  const std::string input(1 << 20, 'x');
  ProcessOptions options;
  options.input = input;
  options.err = Output::kCapture;
  auto done = run({"/bin/sh", "-c", "cat; echo oops >&2; exit 3"}, options);
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(done->out, input);
  EXPECT_EQ(done->err, "oops\n");
  EXPECT_FALSE(done->status.success());
  EXPECT_EQ(done->status.describe(), "exit status: 3");
}

TEST(Process, OutputPastTheLimitIsDroppedAndSaysSo) {
  ProcessOptions options;
  options.output_limit = 1000;
  options.err = Output::kCapture;
  auto done = run({"/bin/sh", "-c", "head -c 300000 /dev/zero; echo small >&2"}, options);
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_TRUE(done->status.success());  // the program was read to its end, not blocked
  EXPECT_EQ(done->out, std::string(1000, '\0'));
  EXPECT_EQ(done->err, "small\n");
  EXPECT_TRUE(done->overflowed);

  options.output_limit = 300000;
  done = run({"/bin/sh", "-c", "head -c 300000 /dev/zero"}, options);
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(done->out.size(), 300000u);
  EXPECT_FALSE(done->overflowed);
}

TEST(Process, ReportsWhyAProgramCannotStart) {
  auto done = run({"/nonexistent/tool", "x"});
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error(), "No such file or directory");
}

TEST(Process, ExtraEnvironmentOverridesInherited) {
  ProcessOptions options;
  options.extra_env = {{"HOME", "/elsewhere"}, {"KILN_EXTRA", "1"}};
  auto done = run({"/bin/sh", "-c", "printf '%s %s' \"$HOME\" \"$KILN_EXTRA\""}, options);
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(done->out, "/elsewhere 1");
}

TEST(Process, InputIsNothingUnlessOursIsInheritedOnRequest) {
  const std::string file = ::testing::TempDir() + "/process-own-input";
  std::ofstream(file) << "our own input";
  // Point this process's standard input at the file while both programs run.
  const int saved = ::dup(STDIN_FILENO);
  const int redirected = ::open(file.c_str(), O_RDONLY);
  ASSERT_GE(redirected, 0);
  ::dup2(redirected, STDIN_FILENO);
  auto plain = run({"/bin/cat"});
  ProcessOptions inherit;
  inherit.inherit_input = true;
  auto inherited = run({"/bin/cat"}, inherit);
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  ::close(redirected);
  ASSERT_TRUE(plain.ok() && inherited.ok());
  EXPECT_EQ(plain->out, "");
  EXPECT_EQ(inherited->out, "our own input");
}

TEST(Process, TryWaitNeverBlocksAndKillEndsTheWholePipeline) {
  ProcessOptions options;
  options.out = Output::kDiscard;
  auto started = Process::start({"/bin/sh", "-c", "sleep 30 | sleep 30"}, options);
  ASSERT_TRUE(started.ok());
  auto& process = **started;
  auto first = process.try_wait();
  ASSERT_TRUE(first.ok());
  EXPECT_FALSE(first->has_value());
  process.kill();
  auto done = process.wait(5s);
  ASSERT_TRUE(done.ok());
  EXPECT_FALSE(done->status.exited);
  EXPECT_EQ(done->status.describe(), "signal: 9 (SIGKILL)");
  // No member of the group survives (they may take a moment to be reaped).
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (::kill(-process.pid(), 0) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_NE(::kill(-process.pid(), 0), 0);
}

TEST(Process, WaitUpToEndsEarlyWhenTheProgramExits) {
  ProcessOptions options;
  options.out = Output::kDiscard;
  auto started = Process::start({"/bin/sh", "-c", "exit 4"}, options);
  ASSERT_TRUE(started.ok());
  const auto start = std::chrono::steady_clock::now();
  std::optional<ExitStatus> status;
  while (!status) {
    auto polled = (*started)->wait_up_to(10s);
    ASSERT_TRUE(polled.ok());
    status = *polled;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(status->code, 4);

  auto sleeper = Process::start({"/bin/sleep", "5"}, options);
  ASSERT_TRUE(sleeper.ok());
  auto still_running = (*sleeper)->wait_up_to(50ms);
  ASSERT_TRUE(still_running.ok());
  EXPECT_FALSE(still_running->has_value());
  (*sleeper)->kill();
}

TEST(Process, TimeLimitKillsAndSaysSo) {
  ProcessOptions options;
  options.time_limit = 200ms;
  const auto start = std::chrono::steady_clock::now();
  auto done = run({"/bin/sleep", "30"}, options);
  ASSERT_TRUE(done.ok());
  EXPECT_TRUE(done->timed_out);
  EXPECT_FALSE(done->status.success());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(Process, TheTimeLimitCoversPipesThatOutliveTheProgram) {
  // Each program exits at once, leaving a child that holds one of its pipes.
  struct Case {
    const char* name;
    const char* script;
    bool feeds_input;
  } cases[] = {
      {"a child in its group holds the output", "echo answer; sleep 30 & exit 0", false},
      {"a child that left the group holds the output", "echo answer; setsid sleep 30 & exit 0", false},
      // A shell gives a background command /dev/null as its input: the
      // input goes to it through another descriptor.
      {"a child holds the input without reading it", "exec 1>/dev/null 3<&0; sleep 30 <&3 3<&- & exit 0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessOptions options;
    options.time_limit = 300ms;
    if (c.feeds_input) options.input = std::string(1 << 20, 'x');  // more than a pipe holds
    const auto start = std::chrono::steady_clock::now();
    auto done = run({"/bin/sh", "-c", c.script}, options);
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_TRUE(done->timed_out);
    EXPECT_TRUE(done->status.success()) << "the program itself exited as it meant to";
  }
}

TEST(Process, ATimeoutEndsWhatTheProgramLeftRunning) {
  TempDir dir;
  const std::string pid_file = dir / "child";
  ProcessOptions options;
  options.time_limit = 300ms;
  auto done = run({"/bin/sh", "-c", "sleep 30 & echo $! > '" + pid_file + "'; exit 0"}, options);
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_TRUE(done->timed_out);
  // Gone, or a zombie that nobody has reaped yet.
  const std::string stat = "/proc/" + std::string(trim(*read_file(pid_file))) + "/stat";
  const auto running = [&stat] {
    const auto text = read_file(stat);
    return text.ok() && text->find(") Z ") == std::string::npos;
  };
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (running() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(running()) << "the background child still runs";
}

TEST(Process, DroppedWithoutWaitingLeavesItsOutputReadersSafe) {
  // The readers outlive the handle: the program writes after the handle is
  // gone, and they must not store into freed memory (AddressSanitizer).
  ProcessOptions options;
  options.input = std::string(1 << 20, 'x');  // more than a pipe holds
  options.err = Output::kCapture;
  auto started = Process::start({"/bin/sh", "-c", "sleep 0.2; head -c 100000 /dev/zero; echo late >&2; cat"}, options);
  ASSERT_TRUE(started.ok()) << started.error();
  const pid_t pid = (*started)->pid();
  started->reset();
  // The program ends once it has written everything and read its input.
  for (int i = 0; i < 100 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(50ms);
  std::this_thread::sleep_for(200ms);
}

// Whether a program is still running: gone, or a zombie nobody reaped.
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto state = line.rfind(") ");
  return state != std::string::npos && line[state + 2] != 'Z';
}

TEST(Process, AProgramDiesWithTheProgramThatStartedItUnlessToldToOutliveIt) {
  for (const bool die_with_parent : {true, false}) {
    SCOPED_TRACE(die_with_parent ? "dies with its parent" : "outlives its parent");
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t parent = ::fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
      // The program that starts it, killed without a chance to clean up.
      ProcessOptions options;
      options.die_with_parent = die_with_parent;
      auto started = Process::start({"sleep", "30"}, options);
      const pid_t pid = started.ok() ? (*started)->pid() : -1;
      (void)!::write(report[1], &pid, sizeof pid);
      ::pause();
      ::_exit(0);
    }
    ::close(report[1]);
    pid_t child = -1;
    ASSERT_EQ(::read(report[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
    ::close(report[0]);
    ASSERT_GT(child, 0);
    ::kill(parent, SIGKILL);
    ::waitpid(parent, nullptr, 0);
    for (int i = 0; i < 40 && running(child); ++i) std::this_thread::sleep_for(25ms);
    EXPECT_EQ(running(child), die_with_parent ? false : true);
    ::kill(child, SIGKILL);
  }
}

TEST(Process, BareNamesAreFoundOnThePathAndUnrunnableFilesSayWhy) {
  auto found = run({"sh", "-c", "echo found"});
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(found->out, "found\n");
  EXPECT_EQ(run({"kiln-no-such-program-anywhere"}).error(), "No such file or directory");
  char folder[] = "/tmp/kiln-process-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string plain = std::string(folder) + "/not-a-program";
  std::ofstream(plain) << "#!/bin/sh\necho ran\n";
  EXPECT_EQ(run({plain}).error(), "Permission denied");
  std::remove(plain.c_str());
  ::rmdir(folder);
}

}  // namespace
}  // namespace kiln
