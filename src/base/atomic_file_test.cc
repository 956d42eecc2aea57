/*
 * Checks that write_file_atomically replaces the whole file, takes the requested mode less the
 * umask, reports the system's error text, and leaves no temporary behind.
 */
#include "base/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "base/files.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

TEST(AtomicFile, ReplacesWholeAndLeavesNoTemporaryBehind) {
  kiln::testing::TempDir dir;
  const std::string path = dir.write("settings.json", std::string(4096, 'o'));
  ASSERT_TRUE(write_file_atomically(path, "new").ok());
  EXPECT_EQ(*read_file(path), "new");
  // Only the target remains in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(AtomicFile, NewFileTakesTheGivenModeNotTheReplacedOnes) {
  kiln::testing::TempDir dir;
  // With umask 022, the default 0666 gives 0644 even over a 0600 file, and an explicit 0600 gives
  // 0600 over a 0644 file.
  const mode_t old_mask = ::umask(022);
  struct Case {
    std::optional<mode_t> mode;  // none: the default
    mode_t old_mode;
    mode_t expected;
  };
  for (const Case& c : {Case{std::nullopt, 0600, 0644}, Case{0600, 0644, 0600}}) {
    const std::string path = dir.write("settings.json", "old");
    ::chmod(path.c_str(), c.old_mode);
    const auto written = c.mode ? write_file_atomically(path, "new", *c.mode) : write_file_atomically(path, "new");
    EXPECT_TRUE(written.ok());
    struct stat st {};
    ::stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, c.expected);
  }
  ::umask(old_mask);
}

TEST(AtomicFile, FailedRenameSaysWhyAndCleansUp) {
  kiln::testing::TempDir dir;
  // A folder in the way cannot be replaced by a file.
  dir.write("settings.json/keep", "old");
  const auto written = write_file_atomically(dir / "settings.json", "new");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "Is a directory");
  EXPECT_EQ(*read_file(dir / "settings.json/keep"), "old");
  // The temporary was removed and the folder is untouched, so the only entry is still the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(AtomicFile, MissingFolderIsTheSystemsError) {
  kiln::testing::TempDir dir;
  // The first open fails with ENOENT, which is not EEXIST, so it is returned at once.
  const auto written = write_file_atomically(dir / "absent/settings.json", "x");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "No such file or directory");
}

}  // namespace
}  // namespace kiln
