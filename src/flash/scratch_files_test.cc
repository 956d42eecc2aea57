/*
 * Exercises the scratch files on real temporary folders. It covers the fixed names, claiming over
 * our own old copy, and refusing a link, folder or another user's file while leaving its target
 * untouched. It also covers emptying and the choice of private folder across a table of arranged
 * cases. Parts that give a file to another uid run only as root, since chown to another owner
 * needs it.
 */
#include "flash/scratch_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "base/files.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

using kiln::testing::TempDir;

TEST(ScratchFiles, FixedNamesInTheirFolder) {
  const ScratchFiles files = ScratchFiles::in("/tmp");
  EXPECT_EQ(files.pv, "/tmp/brenlowe-kiln-press.pv");
  EXPECT_EQ(files.err, "/tmp/brenlowe-kiln-press.err");
  EXPECT_EQ(files.rbhash, "/tmp/brenlowe-kiln-press.rbhash");
}

TEST(ScratchFiles, OurOldCopyIsReplacedByAnEmptyPrivateFile) {
  TempDir dir;
  const std::string path = dir.write("brenlowe-kiln-press.pv", "99\n");
  // The earlier "99" is not kept: the claimed file is new and empty.
  ASSERT_TRUE(claim_scratch_file(path).ok());
  EXPECT_EQ(*read_file(path), "");
  struct stat info;
  ASSERT_EQ(::lstat(path.c_str(), &info), 0);
  // The file is 0600 as asked; a umask could only clear bits, never set group or other ones.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // A name with no file at all takes the plain ENOENT path.
  ASSERT_TRUE(claim_scratch_file(dir / "fresh.err").ok());
}

TEST(ScratchFiles, ALinkOrFolderInTheWayStopsTheFlashAndIsLeftAlone) {
  TempDir dir;
  const std::string victim = dir.write("victim", "precious");
  const std::string link = dir / "brenlowe-kiln-press.err";
  std::filesystem::create_symlink(victim, link);
  // The link is refused before any unlink, so neither the link nor its target changes.
  const auto claimed = claim_scratch_file(link);
  ASSERT_FALSE(claimed.ok());
  EXPECT_EQ(claimed.error(), "The temporary file " + link +
                                 " is in the way (it is not a plain file). Remove it, then click Flash again. Nothing "
                                 "was written.");
  EXPECT_EQ(*read_file(victim), "precious");
  EXPECT_TRUE(std::filesystem::is_symlink(link));

  std::filesystem::create_directory(dir / "brenlowe-kiln-press.pv");
  // A directory fails the plain-file test the same way a link does.
  EXPECT_FALSE(claim_scratch_file(dir / "brenlowe-kiln-press.pv").ok());
}

TEST(ScratchFiles, EmptyingKeepsOurFileAndRefusesALinkPutInItsPlace) {
  TempDir dir;
  const std::string path = dir / "brenlowe-kiln-press.pv";
  ASSERT_TRUE(claim_scratch_file(path).ok());
  std::ofstream(path) << "100\n";
  ASSERT_TRUE(empty_scratch_file(path).ok());
  EXPECT_EQ(*read_file(path), "");

  const std::string victim = dir.write("victim", "precious");
  // A link put in place of the claimed file is refused by O_NOFOLLOW when emptying, and the target
  // keeps its contents.
  std::filesystem::remove(path);
  std::filesystem::create_symlink(victim, path);
  EXPECT_FALSE(empty_scratch_file(path).ok());
  EXPECT_EQ(*read_file(victim), "precious");
}

TEST(ScratchFiles, AnotherUsersFileIsNotOurs) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  TempDir dir;
  const std::string path = dir.write("brenlowe-kiln-press.rbhash", "theirs");
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  const auto claimed = claim_scratch_file(path);
  ASSERT_FALSE(claimed.ok());
  EXPECT_NE(claimed.error().find("it belongs to another user"), std::string::npos);
  EXPECT_EQ(*read_file(path), "theirs");
}

// The folder is the user's own whatever others did first: a name someone
// else put where ours goes is passed over, never used.
TEST(ScratchFiles, APrivateFolderOfTheUsersOwnWhateverOthersPutThere) {
  const std::string uid = std::to_string(::geteuid());
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> arrange;
    bool with_runtime;
    // For "fresh", only the prefix is checked, since mkdtemp's suffix differs each run.
    std::string expected;  // relative to the test folder; "fresh" for a new unique one
  } cases[] = {
      {"the session's runtime folder", [](const TempDir&) {}, true, "run/kilnpress"},
      {"no runtime folder", [](const TempDir&) {}, false, "tmp/kilnpress-" + uid},
      {"a runtime folder others may enter",
       [](const TempDir& d) { std::filesystem::permissions(d / "run", std::filesystem::perms(0755)); }, true,
       "tmp/kilnpress-" + uid},
      {"our folder from before", [&uid](const TempDir& d) { ::mkdir((d / ("tmp/kilnpress-" + uid)).c_str(), 0700); }, false,
       "tmp/kilnpress-" + uid},
      {"a link put where ours goes",
       [&uid](const TempDir& d) { std::filesystem::create_directory_symlink(d / "elsewhere", d / ("tmp/kilnpress-" + uid)); },
       false, "fresh"},
      {"a folder others may enter where ours goes",
       [&uid](const TempDir& d) { ::mkdir((d / ("tmp/kilnpress-" + uid)).c_str(), 0777); ::chmod((d / ("tmp/kilnpress-" + uid)).c_str(), 0777); },
       false, "fresh"},
  };
  // Each case starts from fresh run, tmp and elsewhere folders at 0700. A runtime folder widened
  // to 0755 is passed over for tmp, and an existing 0700 folder of ours is reused. A link or a
  // 0777 folder at our name leads to a fresh mkdtemp folder beside it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const char* folder : {"run", "tmp", "elsewhere"}) ::mkdir((dir / folder).c_str(), 0700);
    c.arrange(dir);
    // dir / "run" is passed as the runtime folder only in the cases that have one.
    const auto folder = private_scratch_folder(c.with_runtime ? std::optional(dir / "run") : std::nullopt, dir / "tmp");
    ASSERT_TRUE(folder) << folder.error();
    if (c.expected == "fresh") {
      EXPECT_TRUE(folder->starts_with(dir / ("tmp/kilnpress-" + uid + "-"))) << *folder;
    } else {
      EXPECT_EQ(*folder, dir / c.expected);
    }
    struct stat info;
    ASSERT_EQ(::lstat(folder->c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // Whichever path was taken, the answer must be a real 0700 folder owned by this user.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());
  }
  // Only root can hand a folder to another uid. A 0700 folder owned by someone else fails the
  // owner test, so a fresh folder is made.
  if (::geteuid() == 0) {
    // Another user's folder under our name.
    TempDir dir;
    ::mkdir((dir / "tmp").c_str(), 0755);
    const std::string theirs = dir / ("tmp/kilnpress-" + uid);
    ::mkdir(theirs.c_str(), 0700);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    const auto folder = private_scratch_folder(std::nullopt, dir / "tmp");
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_NE(*folder, theirs);
  }
}

}  // namespace
}  // namespace kiln
