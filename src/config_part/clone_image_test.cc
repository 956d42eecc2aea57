/*
 * Checks that clone_image tries "cp -c" first and, when cp refuses, cannot be started or the
 * source sits on another file system, falls back to its own copy with identical bytes. Each test
 * builds a sparse source with make_sparse_image, runs clone_image and compares the destination
 * with the expected string. Failures must read "copy image: " plus the system's error text and
 * leave no destination behind.
 */
#include "config_part/clone_image.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/files.h"
#include "tests/support/fake_program.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

using testing::FakeProgram;
using testing::TempDir;

// Data, a hole of several megabytes, and a tail that ends off a 4096-byte boundary.
std::string make_sparse_image(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  std::string head(5000, '\0');
  // Each head byte follows its position, so a copy that is shifted or cut short cannot match by
  // chance.
  for (std::size_t i = 0; i < head.size(); ++i) head[i] = static_cast<char>(i * 7 + 3);
  const std::string tail(777, 'T');
  // 3 MiB + 123 is 3145851; the tail ends at 3146628, which is 900 bytes past a 4096-byte
  // boundary, and the roughly 3 MiB between 5000 and tail_at is never written.
  const off_t tail_at = (3 << 20) + 123;
  EXPECT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
  EXPECT_EQ(::pwrite(fd, tail.data(), tail.size(), tail_at), static_cast<ssize_t>(tail.size()));
  ::close(fd);
  // Starts as zeros because the unwritten hole reads back as zeros.
  std::string expected(tail_at + tail.size(), '\0');
  expected.replace(0, head.size(), head);
  expected.replace(tail_at, tail.size(), tail);
  return expected;
}

std::string contents(const std::string& path) {
  auto bytes = read_file(path);
  // A read failure becomes a marker string, so the comparison fails and shows the cause.
  return bytes ? *bytes : "<unreadable: " + bytes.error() + ">";
}

TEST(CloneImage, TriesCpFirstAndCopiesItselfWhenCpRefusesToClone) {
  TempDir dir;
  FakeProgram cp(dir.path(), "cp");
  // cp exits 1 with a complaint; clone_image discards its output and copies by itself.
  cp.otherwise({"", 1, "cp: invalid option -- 'c'\n"});
  Tools tools;
  tools.cp = cp.path();
  const std::string source = dir / "installer.iso";
  const std::string destination = dir / "composite.img";
  const std::string expected = make_sparse_image(source);

  const Status cloned = clone_image(tools, source, destination);

  ASSERT_TRUE(cloned) << cloned.error();
  // Exactly one call: the fallback copy never runs cp again.
  EXPECT_EQ(cp.calls(), (FakeProgram::Calls{{"-c", source, destination}}));
  EXPECT_EQ(contents(destination), expected);
  struct stat info;
  ASSERT_EQ(::stat(destination.c_str(), &info), 0);
  // 0600 is the mode copy_file gives the file it creates.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(CloneImage, CopiesWhenCpCannotBeStartedAndReplacesAnOlderLongerFile) {
  TempDir dir;
  Tools tools;
  tools.cp = dir / "no-such-cp";
  const std::string source = dir / "installer.iso";
  // An older 8 MiB file is longer than the image; only truncation on open keeps its trailing 'x'
  // bytes out of the result.
  const std::string destination = dir.write("composite.img", std::string(8 << 20, 'x'));
  const std::string expected = make_sparse_image(source);

  const Status cloned = clone_image(tools, source, destination);

  ASSERT_TRUE(cloned) << cloned.error();
  EXPECT_EQ(contents(destination), expected);
}

TEST(CloneImage, WorksWithTheSystemCp) {
  TempDir dir;
  const std::string source = dir / "installer.iso";
  const std::string expected = make_sparse_image(source);

  const Status cloned = clone_image(Tools{}, source, dir / "composite.img");

  ASSERT_TRUE(cloned) << cloned.error();
  EXPECT_EQ(contents(dir / "composite.img"), expected);
}

TEST(CloneImage, TrustsACloneThatCpReportsDone) {
  TempDir dir;
  FakeProgram cp(dir.path(), "cp");
  // cp reports success without creating anything, so the missing destination shows that
  // clone_image trusts cp's exit status.
  cp.otherwise({"", 0});
  Tools tools;
  tools.cp = cp.path();
  make_sparse_image(dir / "installer.iso");

  const Status cloned = clone_image(tools, dir / "installer.iso", dir / "composite.img");

  ASSERT_TRUE(cloned) << cloned.error();
  EXPECT_EQ(cp.calls().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir / "composite.img")) << "a second copy was made after cp succeeded";
}

TEST(CloneImage, CopiesAcrossFileSystems) {
  // copy_file_range refuses to cross from tmpfs to another file system; the
  // read-and-write path takes over.
  TempDir dir;
  struct stat shm, tmp;
  // Needs two distinct devices; on one device the cross-file-system path would not be exercised.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev) {
    GTEST_SKIP() << "needs /dev/shm on a file system other than the test folder's";
  }
  // The process id keeps runs in parallel from sharing a file.
  const std::string source = "/dev/shm/kiln-clone-test-" + std::to_string(::getpid());
  const std::string expected = make_sparse_image(source);
  Tools tools;
  tools.cp = dir / "no-such-cp";

  const Status cloned = clone_image(tools, source, dir / "composite.img");
  ::unlink(source.c_str());

  ASSERT_TRUE(cloned) << cloned.error();
  EXPECT_EQ(contents(dir / "composite.img"), expected);
}

TEST(CloneImage, AFailedCopyNamesTheCauseAndLeavesNoDestination) {
  TempDir dir;
  Tools tools;
  tools.cp = dir / "no-such-cp";
  std::filesystem::create_directory(dir / "a-folder");
  struct Case {
    const char* what;
    std::string source, destination, message;
  };
  // A folder opens for reading but fails on read, so the destination exists briefly and must be
  // unlinked; a missing destination folder fails at open.
  const Case cases[] = {
      {"missing source", dir / "missing.iso", dir / "composite.img", "copy image: No such file or directory"},
      {"source that cannot be read to the end", dir / "a-folder", dir / "composite.img", "copy image: Is a directory"},
      {"destination folder missing", dir / "a-folder", dir / "nowhere/composite.img",
       "copy image: No such file or directory"},
  };
  for (const auto& c : cases) {
    const Status cloned = clone_image(tools, c.source, c.destination);
    ASSERT_FALSE(cloned) << c.what;
    EXPECT_EQ(cloned.error(), c.message) << c.what;
    EXPECT_FALSE(std::filesystem::exists(c.destination)) << c.what;
  }
}

}  // namespace
}  // namespace kiln
