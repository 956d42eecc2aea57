/*
 * Checks newfs_msdos_main against a fake mkfs.fat that records its arguments and plays a set
 * answer. The tests cover the argument mapping, every refused form, and how a formatter failure or
 * a missing formatter comes back. Last, the built tool formats a real image, which is then read
 * back as FAT32.
 */
#include "standins/newfs_msdos_tool.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/process.h"
#include "platform/tools.h"
#include "standins/fat_boot_sector.h"
#include "tests/support/fake_program.h"
#include "tests/support/fat_volume.h"
#include "tests/support/temp_dir.h"

namespace kiln::standin {
namespace {

using kiln::testing::FakeProgram;
using kiln::testing::TempDir;

const std::string kUsage =
    "usage: newfs_msdos [-F 12|16|32] [-c sectors-per-cluster] [-s total-sectors] [-v label] special\n";

TEST(NewfsMsdos, AsksMkfsFatForTheGeometryGiven) {
  // Each case pairs the arguments given with the arguments mkfs.fat should receive after its path;
  // the path with a space shows the operand is passed as one argument, not split.
  const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
      {{"-F", "32", "-c", "1", "-s", "131072", "-v", "BLOS-CONFIG", "/tmp/a b.fat"},
       {"-S", "512", "-F", "32", "-s", "1", "-n", "BLOS-CONFIG", "/tmp/a b.fat", "65536"}},
      {{"-F16", "-vNAME", "odd.fat"}, {"-S", "512", "-F", "16", "-n", "NAME", "odd.fat"}},
      {{"/dev/loop7"}, {"-S", "512", "/dev/loop7"}},
  };
  for (const auto& [args, expected] : cases) {
    TempDir dir;
    FakeProgram mkfs(dir.path(), "mkfs.fat");
    // The answer fields are standard output, exit status and standard error, as the failure test
    // below reads them back.
    mkfs.otherwise({"mkfs.fat 4.2\n", 0, ""});
    std::ostringstream out, err;
    EXPECT_EQ(newfs_msdos_main(args, mkfs.path(), out, err), 0) << err.str();
    EXPECT_EQ(mkfs.calls(), FakeProgram::Calls{expected});
    EXPECT_EQ(out.str(), "mkfs.fat 4.2\n");
  }
}

TEST(NewfsMsdos, RefusesWhatItDoesNotKnow) {
  TempDir dir;
  FakeProgram mkfs(dir.path(), "mkfs.fat");
  // One fake serves every case; the check after the loop proves none of the refused forms ever
  // started it.
  mkfs.otherwise({});
  const std::vector<std::string> cases[] = {
      {},
      {"-F", "32"},
      {"-x", "1", "image.fat"},
      {"-F", "33", "image.fat"},
      {"-c", "0", "image.fat"},
      {"-s", "131071", "image.fat"},  // mkfs.fat counts whole KiB
      {"-s", "-4", "image.fat"},
      {"-s", "many", "image.fat"},
      {"image.fat", "-F", "32"},
      {"image.fat", "other.fat"},
      {"--", "-n.fat"},
      {"-"},
      {"-v"},
  };
  for (const auto& args : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(newfs_msdos_main(args, mkfs.path(), out, err), 64) << ::testing::PrintToString(args);
    EXPECT_EQ(err.str(), kUsage);
  }
  EXPECT_EQ(mkfs.calls(), FakeProgram::Calls{});
}

TEST(NewfsMsdos, PassesOnTheFormattersFailure) {
  TempDir dir;
  FakeProgram mkfs(dir.path(), "mkfs.fat");
  mkfs.otherwise({"mkfs.fat 4.2\n", 3, "mkfs.fat: unable to open image.fat: Read-only file system\n"});
  std::ostringstream out, err;
  EXPECT_EQ(newfs_msdos_main({"-F", "32", "image.fat"}, mkfs.path(), out, err), 3);
  EXPECT_EQ(err.str(), "mkfs.fat: unable to open image.fat: Read-only file system\n");

  std::ostringstream missing_err;
  // A formatter path that does not exist yields status 1 and the run error text, not the usage
  // note.
  EXPECT_EQ(newfs_msdos_main({"image.fat"}, dir / "missing", out, missing_err), 1);
  EXPECT_EQ(missing_err.str(), "newfs_msdos: cannot run " + dir / "missing" + ": No such file or directory\n");
}

TEST(NewfsMsdos, TheBuiltStandinFormatsTheConfigVolume) {
  TempDir dir;
  const std::string image = dir / "blos-config.fat";
  std::ofstream(image).close();
  // 67108864 bytes is 131072 sectors of 512, exactly the size the -s below asks for.
  std::filesystem::resize_file(image, 67108864);
  ProcessOptions options;
  options.err = Output::kCapture;
  // Runs the built standin found through Tools, so a real formatter writes the image.
  auto done = run({Tools::for_this_machine().value().newfs_msdos, "-F", "32", "-c", "1", "-s", "131072", "-v",
                   "BLOS-CONFIG", image},
                  options);
  ASSERT_TRUE(done.ok()) << done.error();
  ASSERT_TRUE(done->status.success()) << done->err;

  std::string sector(512, '\0');
  std::ifstream(image, std::ios::binary).read(sector.data(), 512);
  const auto volume = read_fat_boot_sector(sector);
  ASSERT_TRUE(volume.has_value());
  EXPECT_EQ(volume->kind, "FAT32");
  EXPECT_EQ(volume->label, "BLOS-CONFIG");
  EXPECT_EQ(sector.substr(11, 3), std::string("\x00\x02\x01", 3));      // 512-byte sectors, one per cluster
  EXPECT_EQ(sector.substr(32, 4), std::string("\x00\x00\x02\x00", 4));  // 131072 sectors
  // Writing and reading back a file shows the volume is usable, not only that its boot sector
  // looks right.
  kiln::testing::put_file(image, "blos-install.json", "{}");
  EXPECT_EQ(kiln::testing::get_file(image, "blos-install.json"), "{}");
}

}  // namespace
}  // namespace kiln::standin
