/*
 * Runs check_root_owned_program over fixtures that each break one rule, and compares the exact
 * message, which names the first fault met walking from the file up toward the root.
 */
#include "standins/root_helper.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/temp_dir.h"

namespace kiln::standin {
namespace {

using kiln::testing::TempDir;
namespace fs = std::filesystem;

TEST(RootHelper, OnlyAProgramNobodyButRootCouldHaveChangedIsRun) {
  // Giving files to another user needs root, and files written as root start out owned by root.
  if (::geteuid() != 0) GTEST_SKIP() << "making files owned by others needs root";
  TempDir dir;
  // The temporary folder's own parents (/tmp) are writable by all, so every
  // fixture here fails on its nearest fault first.
  const std::string program = dir.write("safe/bin/helper", "#!/bin/true\n");
  ::chmod(program.c_str(), 0755);
  const std::string not_executable = dir.write("safe/bin/plain", "data");
  ::chmod(not_executable.c_str(), 0644);
  const std::string users_file = dir.write("safe/bin/users", "#!/bin/true\n");
  ::chmod(users_file.c_str(), 0755);
  ASSERT_EQ(::chown(users_file.c_str(), 1000, 1000), 0);
  const std::string group_writable = dir.write("safe/bin/shared", "#!/bin/true\n");
  ::chmod(group_writable.c_str(), 0775);
  const std::string open_folder_program = dir.write("open/helper", "#!/bin/true\n");
  ::chmod(open_folder_program.c_str(), 0755);
  ::chmod((dir / "open").c_str(), 0777);
  const std::string users_folder_program = dir.write("theirs/helper", "#!/bin/true\n");
  ::chmod(users_folder_program.c_str(), 0755);
  ASSERT_EQ(::chown((dir / "theirs").c_str(), 1000, 1000), 0);
  // The link points at a program that is accepted on its own, so only lstat's view of the link
  // itself rejects it.
  fs::create_symlink("/usr/bin/true", dir / "safe/bin/link");

  struct Case {
    std::string path;
    std::string error;  // empty: accepted
  };
  // /usr/bin/true passes only where /usr/bin and /usr are root-owned and closed to others. A
  // folder passed as the program fails the program check before any ownership check. The program
  // under safe/bin passes every folder up to the temporary folder and then fails on that folder's
  // parent.
  const Case cases[] = {
      {"/usr/bin/true", ""},
      {dir / "safe/bin/missing", dir / "safe/bin/missing is not installed"},
      {not_executable, not_executable + " is not a program"},
      {dir / "safe/bin", dir / "safe/bin is not a program"},
      {users_file, users_file + " is not owned by root"},
      {group_writable, group_writable + " can be changed by users other than root"},
      {dir / "safe/bin/link", dir / "safe/bin/link is a symbolic link"},
      {open_folder_program, dir / "open can be changed by users other than root"},
      {users_folder_program, dir / "theirs is not owned by root"},
      {program, fs::path(dir.path()).parent_path().string() + " can be changed by users other than root"},
      {"usr/bin/true", "usr/bin/true is not a plain absolute path"},
      {"/usr/bin/../bin/true", "/usr/bin/../bin/true is not a plain absolute path"},
  };
  for (const auto& c : cases) {
    const Status checked = check_root_owned_program(c.path);
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << c.path << ": " << checked.error();
    } else {
      // ASSERT stops here, so error() is never read from a check that passed when it should have
      // failed.
      ASSERT_FALSE(checked) << c.path;
      EXPECT_EQ(checked.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace kiln::standin
