/*
 * Tests the flash lock: one holder at a time, also seen by the flock program, and refusal, with
 * nothing changed, of anything planted at the lock path.
 */
#include "flash/flash_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "base/files.h"
#include "platform/process.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

using kiln::testing::TempDir;

TEST(FlashLock, OneHolderOnTheWholeMachineUntilItIsReleased) {
  TempDir dir;
  const std::string path = dir / "brenlowe-kiln-press.lock";
  auto first = FlashLock::try_take(path);
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(first->has_value());
  struct stat info;
  ASSERT_EQ(::lstat(path.c_str(), &info), 0);
  // The created lock file is readable and writable by its owner only.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  auto second = FlashLock::try_take(path);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_FALSE(second->has_value());
  // Another program sees it held too.
  EXPECT_EQ(run({"/usr/bin/flock", "--nonblock", path, "true"})->status.code, 1);

  // Resetting the optional destroys the FlashLock, closing its descriptor and releasing the lock.
  first->reset();
  auto third = FlashLock::try_take(path);
  ASSERT_TRUE(third.ok()) << third.error();
  EXPECT_TRUE(third->has_value());
}

TEST(FlashLock, SomethingElseInTheWayStopsTheFlashAndIsLeftAlone) {
  TempDir dir;
  const std::string victim = dir.write("victim", "precious");
  struct Case {
    const char* name;
    std::function<void(const std::string&)> plant;
    std::string why;
  };
  // The symlink fails open with ELOOP and the folder with EISDIR; the hard link and FIFO open,
  // then fail the link-count and file-type checks.
  const Case cases[] = {
      {"link", [&](const std::string& at) { std::filesystem::create_symlink(victim, at); }, "it is not a plain file"},
      {"hard link", [&](const std::string& at) { std::filesystem::create_hard_link(victim, at); },
       "it is linked to another file"},
      {"folder", [](const std::string& at) { std::filesystem::create_directory(at); }, "Is a directory"},
      // Opening a FIFO for reading would wait for a writer.
      {"fifo", [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, "it is not a plain file"},
  };
  for (const auto& c : cases) {
    const std::string path = dir / (std::string(c.name) + ".lock");
    c.plant(path);
    const auto taken = FlashLock::try_take(path);
    ASSERT_FALSE(taken.ok()) << c.name;
    EXPECT_EQ(taken.error(), "The temporary file " + path + " is in the way (" + c.why +
                                 "). Remove it, then click Flash again. Nothing was written.")
        << c.name;
  }
  // The planted links pointed at victim; its unchanged content shows nothing was written through
  // them.
  EXPECT_EQ(*read_file(victim), "precious");
}

TEST(FlashLock, AnotherUsersFileIsNotOurs) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  TempDir dir;
  const std::string path = dir.write("brenlowe-kiln-press.lock", "");
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  // After chown the owner differs from the effective user, which try_take refuses.
  const auto taken = FlashLock::try_take(path);
  ASSERT_FALSE(taken.ok());
  EXPECT_NE(taken.error().find("(it belongs to another user)"), std::string::npos) << taken.error();
}

}  // namespace
}  // namespace kiln
