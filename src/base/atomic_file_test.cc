#include "base/atomic_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/files.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

TEST(AtomicFile, ReplacesWholeAndLeavesNoTemporaryBehind) {
  kiln::testing::TempDir dir;
  const std::string path = dir.write("settings.json", std::string(4096, 'o'));
  ASSERT_TRUE(write_file_atomically(path, "new").ok());
  EXPECT_EQ(*read_file(path), "new");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(AtomicFile, FailedRenameSaysWhyAndCleansUp) {
  kiln::testing::TempDir dir;
  // A folder in the way cannot be replaced by a file.
  dir.write("settings.json/keep", "old");
  const auto written = write_file_atomically(dir / "settings.json", "new");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "Is a directory");
  EXPECT_EQ(*read_file(dir / "settings.json/keep"), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(AtomicFile, MissingFolderIsTheSystemsError) {
  kiln::testing::TempDir dir;
  const auto written = write_file_atomically(dir / "absent/settings.json", "x");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "No such file or directory");
}

}  // namespace
}  // namespace kiln
