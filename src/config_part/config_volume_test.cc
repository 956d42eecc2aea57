/*
 * Tests make_fat_image with fake newfs_msdos, hdiutil and sync programs that record the arguments
 * of each call and answer as told. One last test uses the real tools and reads the finished image
 * back. Because the fake hdiutil mounts nothing, the document lands in the plain mount folder,
 * which lets tests see writes and failures without a disk image. The recorded calls leave out the
 * program path, so the expected calls start at the first argument.
 */
#include "config_part/config_volume.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "base/files.h"
#include "config_part/config_partition.h"
#include "config_part/fat_reader.h"
#include "tests/support/fake_program.h"
#include "tests/support/fat_volume.h"
#include "tests/support/loop_stick.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

using kiln::testing::FakeProgram;
using kiln::testing::TempDir;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Only passed through to the volume and compared; it is never parsed here.
const std::string kDocument = R"({"admin":{"password_hash":"$6$salt$hash","username":"ada"},"mode":"unattended"})";

// What the fakes answer when called as the volume is made.
struct Answers {
  // Each answer defaults to {}, which the passing tests rely on; the expected failure messages
  // show that the second value is the exit status and the third the standard error.
  FakeProgram::Answer format = {}, attach = {}, detach = {};
};

// newfs_msdos, hdiutil and sync as fakes; `folder` is where the volume goes.
struct FakeTools {
  // The image and mount point are built the same way make_fat_image builds them, so the expected
  // calls match its arguments exactly.
  explicit FakeTools(const std::string& folder, const Answers& answers = {})
      : image(folder + "/blos-config.fat"),
        mount_point(folder + "/mnt"),
        newfs_msdos(bin.path(), "newfs_msdos"),
        hdiutil(bin.path(), "hdiutil"),
        sync(bin.path(), "sync") {
    newfs_msdos.on(format_call(), answers.format);
    hdiutil.on(attach_call(), answers.attach);
    hdiutil.on(detach_call(), answers.detach);
    sync.otherwise({});
    tools = Tools::with_standins(bin.path());
    // sync is set after with_standins so that make_fat_image calls the recording fake.
    tools.sync = sync.path();
  }

  std::vector<std::string> format_call() const {
    return {"-F", "32", "-c", "1", "-s", "131072", "-v", "BLOS-CONFIG", image};
  }
  std::vector<std::string> attach_call() const {
    return {"attach",    "-imagekey", "diskimage-class=CRawDiskImage", "-nobrowse", "-noverify", "-mountpoint",
            mount_point, image};
  }
  std::vector<std::string> detach_call() const { return {"detach", mount_point}; }
  std::vector<std::string> forced_detach_call() const { return {"detach", "-force", mount_point}; }

  // Declared before the fakes because members are initialised in declaration order and the fakes'
  // initialisers read bin.path().
  TempDir bin;
  std::string image, mount_point;
  FakeProgram newfs_msdos, hdiutil, sync;
  Tools tools;
};

TEST(ConfigVolume, FormatsMountsWritesAndUnmountsWithTheseArguments) {
  TempDir dir;
  FakeTools fakes(dir.path());
  // An old image of ours is replaced, whatever its permissions were.
  dir.write("blos-config.fat", "old bytes");
  // This gives 0744; the image must come back 0600 because create_image also calls fchmod, and the
  // mode given with O_CREAT applies only to a new file.
  fs::permissions(fakes.image, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);

  const auto made = make_fat_image(fakes.tools, dir.path(), kDocument);

  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_EQ(*made, fakes.image);
  EXPECT_EQ(fakes.newfs_msdos.calls(), FakeProgram::Calls{fakes.format_call()});
  EXPECT_EQ(fakes.hdiutil.calls(), (FakeProgram::Calls{fakes.attach_call(), fakes.detach_call()}));
  EXPECT_EQ(fakes.sync.calls(), FakeProgram::Calls{{}});
  struct stat info;
  ASSERT_EQ(::stat(fakes.image.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(static_cast<std::uint64_t>(info.st_size), kConfigBytes);
  // st_blocks counts 512-byte units, so less than 1 MiB may be allocated for an image kConfigBytes
  // long.
  EXPECT_LT(info.st_blocks * 512, 1 << 20) << "the image should be sparse";
  // "old bytes" is nine bytes long, so zeros in those nine bytes show that O_TRUNC discarded the
  // old content.
  EXPECT_EQ(read_file(fakes.image).value_or("").substr(0, 9), std::string(9, '\0'));
  // Nothing was mounted, so the document landed in the folder itself, which
  // therefore could not be removed.
  EXPECT_EQ(read_file(fakes.mount_point + "/blos-install.json").value_or("(missing)"), kDocument);
}

// kUnmountAttempts is 5, and the 1 ms wait keeps the five pauses short; the failed forced detach
// is ignored, so the make still succeeds.
TEST(ConfigVolume, UnmountsFiveTimesThenForcesOnce) {
  TempDir dir;
  FakeTools fakes(dir.path(), {.detach = {"", 16, "hdiutil: couldn't unmount \"mnt\" - Resource busy\n"}});
  fakes.hdiutil.on(fakes.forced_detach_call(), {"", 1, "still busy\n"});  // ignored

  const auto made = make_fat_image(fakes.tools, dir.path(), kDocument, 1ms);

  ASSERT_TRUE(made.ok()) << made.error();
  FakeProgram::Calls expected = {fakes.attach_call()};
  for (int i = 0; i < 5; ++i) expected.push_back(fakes.detach_call());
  expected.push_back(fakes.forced_detach_call());
  EXPECT_EQ(fakes.hdiutil.calls(), expected);
}

TEST(ConfigVolume, AFailedWriteStillUnmountsBeforeItIsReported) {
  TempDir dir;
  FakeTools fakes(dir.path());
  fs::create_directories(fakes.mount_point + "/blos-install.json");  // a folder cannot be written as a file

  const auto made = make_fat_image(fakes.tools, dir.path(), kDocument);

  // Opening a directory for writing fails, and the message gains the "write config: " prefix, yet
  // the next lines show that one detach and one sync still ran.
  EXPECT_EQ(made.ok() ? "(made)" : made.error(), "write config: Is a directory");
  EXPECT_EQ(fakes.hdiutil.calls(), (FakeProgram::Calls{fakes.attach_call(), fakes.detach_call()}));
  EXPECT_EQ(fakes.sync.calls(), FakeProgram::Calls{{}});
}

TEST(ConfigVolume, ReportsWhyTheVolumeCouldNotBeMade) {
  struct Case {
    const char* name;
    Answers answers;
    std::function<void(FakeTools&, const TempDir&)> arrange;
    std::string message;
    bool attached;  // whether attach was asked for
  };
  // For cases that need no change beyond their answers.
  const auto nothing = [](FakeTools&, const TempDir&) {};
  // "mount folder is a file" has no prefix because the create_directories error is returned as is;
  // in "mount tool missing" no attach is recorded because the fake hdiutil never ran.
  const Case cases[] = {
      {"format fails",
       {.format = {"", 1, "  newfs_msdos: /x/blos-config.fat: Permission denied\n\n"}},
       nothing,
       "newfs_msdos failed: newfs_msdos: /x/blos-config.fat: Permission denied",
       false},
      {"format tool missing",
       {},
       [](FakeTools& f, const TempDir&) { f.tools.newfs_msdos = f.bin / "missing"; },
       "newfs_msdos: No such file or directory",
       false},
      {"mount folder is a file",
       {},
       [](FakeTools&, const TempDir& dir) { dir.write("mnt", ""); },
       "Not a directory",
       false},
      {"mount fails",
       {.attach = {"", 1, "hdiutil: attach failed - no mountable file systems\n"}},
       nothing,
       "hdiutil attach failed: hdiutil: attach failed - no mountable file systems",
       true},
      {"mount tool missing",
       {},
       [](FakeTools& f, const TempDir&) { f.tools.hdiutil = f.bin / "missing"; },
       "hdiutil attach: No such file or directory",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    FakeTools fakes(dir.path(), c.answers);
    c.arrange(fakes, dir);
    const auto made = make_fat_image(fakes.tools, dir.path(), kDocument);
    EXPECT_EQ(made.ok() ? "(made)" : made.error(), c.message);
    // Nothing was mounted, so nothing is written or unmounted.
    EXPECT_EQ(fakes.hdiutil.calls(), c.attached ? FakeProgram::Calls{fakes.attach_call()} : FakeProgram::Calls{});
    EXPECT_FALSE(fs::exists(fakes.mount_point + "/blos-install.json"));
  }
}

TEST(ConfigVolume, TheStandinsMakeAVolumeThatHoldsTheDocument) {
  if (const auto why = kiln::testing::loop_skip_reason(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  const std::string document = kDocument + std::string(3000, ' ');  // several clusters

  const auto made = make_fat_image(Tools::for_this_machine().value(), dir.path(), document);

  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_EQ(kiln::testing::get_file(*made, "blos-install.json"), document);
  const int fd = ::open(made->c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Reads the file back at offset 0 by label and name, so both this reader and the test helper
  // must agree with what was written.
  const auto read = read_fat_root_file(fd, 0, kConfigVolumeLabel, kConfigFileName);
  ::close(fd);
  EXPECT_EQ(read.ok() ? *read : read.error(), document);
  // detach_fat_image removed the mount folder after the real unmount.
  EXPECT_FALSE(fs::exists(dir / "mnt"));
  // Formatting leaves the image at the length it was created with.
  EXPECT_EQ(fs::file_size(*made), kConfigBytes);
}

}  // namespace
}  // namespace kiln
