/*
 * Tests the disk lock against a real disk of this machine, checking from a forked child whether
 * the lock can be taken elsewhere.
 */
#include "platform/disk_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/files.h"
#include "base/text.h"

namespace kiln {
namespace {

// A disk of this machine, whatever it is: the lock never opens the disk.
std::optional<std::string> some_disk() {
  for (const auto& entry : std::filesystem::directory_iterator("/sys/block")) {
    // The first block device with a diskseq file is used; no disk means the first test is skipped.
    if (const auto seq = read_file(entry.path().string() + "/diskseq")) return "/dev/disk" + std::string(trim(*seq));
  }
  return std::nullopt;
}

// Whether another process could take the disk's lock now.
bool free_elsewhere(const std::string& device) {
  // The child reports through its exit code: 0 only when it got an actual lock. Its own lock goes
  // away when it exits.
  const pid_t child = ::fork();
  if (child == 0) {
    auto lock = DiskLock::try_take(device);
    ::_exit(lock && *lock ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(DiskLock, OneHolderPerDiskUntilItLetsGo) {
  const auto device = some_disk();
  if (!device) GTEST_SKIP() << "no disk with a diskseq on this machine";
  {
    auto held = DiskLock::try_take(*device);
    ASSERT_TRUE(held) << held.error();
    ASSERT_TRUE(*held);
    EXPECT_FALSE(free_elsewhere(*device));
  }
  // Leaving the scope destroyed `held`, which closed its descriptor and released the lock.
  EXPECT_TRUE(free_elsewhere(*device));
}

TEST(DiskLock, ANameForNoDiskHereHoldsNothing) {
  // None of these names a disk here: no diskseq is 999999999, "/dev/sda" lacks the prefix, and
  // "/dev/disk" has no number.
  for (const std::string name : {"/dev/disk999999999", "/dev/sda", "/dev/disk"}) {
    auto lock = DiskLock::try_take(name);
    ASSERT_TRUE(lock) << name;
    // A lock is still returned even though it holds nothing, so callers are not stopped here.
    EXPECT_TRUE(*lock) << name;
  }
}

}  // namespace
}  // namespace kiln
