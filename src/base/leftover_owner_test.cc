/*
 * Tests how a process id is read from a leftover's name, and when a leftover counts as left by a
 * dead process. An ended process comes from forking a child that exits at once and reaping it. The
 * file's change time is moved back an hour with utimes, so that a process started afterwards looks
 * like a reused id.
 */
#include "base/leftover_owner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>

#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

TEST(LeftoverOwner, ThePidIsTheNumberRightAfterThePrefix) {
  struct Case {
    const char* name;
    const char* prefix;
    std::optional<pid_t> pid;
  } cases[] = {
      {"blos-kiln-4242-1700000000", "blos-kiln-", 4242},
      {"brenlowe-adoption-17-3.headers", "brenlowe-adoption-", 17},
      {"blos-kiln--4242-1", "blos-kiln-", std::nullopt},
      {"blos-kiln-x42", "blos-kiln-", std::nullopt},
      {"blos-kiln-0-1", "blos-kiln-", std::nullopt},
      {"blos-ssh-42-1", "blos-kiln-", std::nullopt},
      {"blos-kiln-99999999999999999999-1", "blos-kiln-", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pid_after_prefix(c.name, c.prefix), c.pid) << c.name;
}

// Reaped before returning, so unless the system reuses it, the id names no process, not even a
// zombie.
pid_t ended_process() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

void set_changed(const std::string& path, time_t when) {
  // Access then modification time, both set to `when` in whole seconds.
  const timeval times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

TEST(LeftoverOwner, OnlyThisUsersLeftoversOfEndedProcessesCount) {
  testing::TempDir dir;
  const std::string path = dir.write("leftover", "x");

  EXPECT_TRUE(left_by_dead_process(path, ended_process())) << "no process has the id";
  EXPECT_FALSE(left_by_dead_process(path, ::getpid())) << "ours, running";
  EXPECT_FALSE(left_by_dead_process(path, ::getppid())) << "running since before the file changed";

  // A process started after the file last changed cannot have made it: the id was reused.
  set_changed(path, ::time(nullptr) - 3600);
  // Still false for our own id, even though we started after the backdated change.
  EXPECT_FALSE(left_by_dead_process(path, ::getpid())) << "never our own";
  // A child started now, an hour after the file's recorded change, waits in pause until it is
  // killed.
  const pid_t later = ::fork();
  if (later == 0) {
    ::pause();
    ::_exit(0);
  }
  EXPECT_TRUE(left_by_dead_process(path, later));
  ::kill(later, SIGKILL);
  ::waitpid(later, nullptr, 0);

  const std::string link = dir / "link";
  ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
  EXPECT_FALSE(left_by_dead_process(link, ended_process())) << "a link is left alone";
  EXPECT_FALSE(left_by_dead_process(dir / "missing", ended_process()));
  // Giving a file to another uid needs root, so this case runs only as root.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(left_by_dead_process(path, ended_process())) << "another user's";
  }
}

}  // namespace
}  // namespace kiln
