#include "base/scrub_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/files.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

using kiln::testing::TempDir;
namespace fs = std::filesystem;

TEST(ScrubFile, OverwritesEveryByteWithZerosBeforeDeleting) {
  TempDir dir;
  // Over three chunks of 1 MiB, the last one partial.
  for (const std::size_t size : {std::size_t{0}, std::size_t{5}, std::size_t{(3 << 20) + 17}}) {
    const std::string path = dir.write("secret.json", std::string(size, 's'));
    // A second name for the same bytes outlives the delete and shows what was left in them.
    const std::string witness = dir / "witness";
    fs::remove(witness);
    fs::create_hard_link(path, witness);

    scrub_file(path);

    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(read_file(witness).value_or("(unreadable)"), std::string(size, '\0')) << size;
  }
}

TEST(ScrubFile, DeletesWithoutWritingWhatItCannotOrMustNotWrite) {
  TempDir dir;
  // A link is removed, never followed: the file it named keeps its bytes.
  const std::string target = dir.write("target", "keep me");
  fs::create_symlink(target, dir / "link");
  scrub_file(dir / "link");
  EXPECT_FALSE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(read_file(target).value_or(""), "keep me");

  // A FIFO without a reader would block a writer; it is only removed.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  scrub_file(dir / "fifo");
  EXPECT_FALSE(fs::exists(dir / "fifo"));

  // A read-only file (to those without root) is still deleted.
  const std::string locked = dir.write("locked", "secret");
  fs::permissions(locked, fs::perms::owner_read);
  scrub_file(locked);
  EXPECT_FALSE(fs::exists(locked));

  // Nothing there: nothing happens, and nothing else in the folder is touched.
  scrub_file(dir / "missing");
  EXPECT_EQ(read_file(target).value_or(""), "keep me");
}

}  // namespace
}  // namespace kiln
