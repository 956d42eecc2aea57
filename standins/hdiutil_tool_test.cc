#include "standins/hdiutil_tool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/files.h"
#include "platform/process.h"
#include "platform/tools.h"
#include "standins/mounts.h"
#include "tests/support/fat_volume.h"
#include "tests/support/loop_stick.h"
#include "tests/support/temp_dir.h"

namespace kiln::standin {
namespace {

using kiln::testing::TempDir;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Must match the tool's usage text exactly, since every usage error prints it.
const std::string kUsage =
    "usage: hdiutil attach [-imagekey diskimage-class=CRawDiskImage] [-nobrowse] [-noverify] -mountpoint <folder> "
    "<image>\n"
    "       hdiutil detach [-force] <mount point>\n";

struct Answer {
  int status;
  std::string err;
};

// Runs hdiutil_main in this process and keeps only the status and the error text; standard output
// is dropped.
Answer hdiutil(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = hdiutil_main(args, out, err);
  return {status, err.str()};
}

// The built stand-in, as the back end starts it.
Answer run_hdiutil(std::vector<std::string> args) {
  // The verb and its options follow the path of the built program, as on a real command line.
  args.insert(args.begin(), Tools::for_this_machine().value().hdiutil);
  ProcessOptions options;
  options.err = Output::kCapture;
  auto done = run(args, options);
  if (!done) return {-1, done.error()};
  // A process that did not exit normally, or could not start, reports -1, so it never matches an
  // expected status.
  return {done->status.exited ? done->status.code : -1, done->err};
}

void expect_answer(const Answer& answer, int status, const std::string& err, const std::string& what) {
  EXPECT_EQ(answer.status, status) << what;
  EXPECT_EQ(answer.err, err) << what;
}

// Compares against the canonical folder, since mount entries hold resolved paths. canonical throws
// if the folder is gone, which is why TearDown checks that it exists first.
bool mounted(const std::string& folder) {
  for (const auto& entry : current_mounts()) {
    if (entry.mount_point == fs::canonical(folder).string()) return true;
  }
  return false;
}

// Loop devices still reading the image.
int loops_over(const std::string& image) {
  // Entries that are not bound loop devices have no backing_file to read and are skipped. The
  // match is on a prefix, so any text after the path in that file still counts.
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/sys/block")) {
    const auto backing = read_file(entry.path().string() + "/loop/backing_file");
    if (backing && backing->starts_with(fs::canonical(image).string())) ++count;
  }
  return count;
}

TEST(HdiutilTool, RefusesWhatItDoesNotKnow) {
  // Each case must give status 64 and the usage text: no verb, an unknown verb, missing operands,
  // a missing -mountpoint value, an unknown image class or option, or a second operand.
  const std::vector<std::string> cases[] = {
      {},
      {"eject", "/tmp/mnt"},
      {"attach"},
      {"attach", "image.fat"},
      {"attach", "-mountpoint", "/tmp/mnt"},
      {"attach", "-mountpoint"},
      {"attach", "-imagekey", "diskimage-class=CUDIFDiskImage", "-mountpoint", "/tmp/mnt", "image.fat"},
      {"attach", "-readonly", "-mountpoint", "/tmp/mnt", "image.fat"},
      {"attach", "-mountpoint", "/tmp/mnt", "image.fat", "other.fat"},
      {"detach"},
      {"detach", "-quiet", "/tmp/mnt"},
      {"detach", "/tmp/mnt", "/tmp/other"},
  };
  for (const auto& args : cases) expect_answer(hdiutil(args), 64, kUsage, ::testing::PrintToString(args));
}

TEST(HdiutilTool, SaysWhyItCannotAttachOrDetach) {
  TempDir dir;
  const std::string mnt = dir / "mnt";
  fs::create_directories(mnt);
  const std::string fat = dir / "volume.fat";
  kiln::testing::make_fat32(fat, "BLOS-CONFIG");
  const std::string text = dir.write("notes.txt", std::string(4096, 'n'));
  const std::string missing = dir / "missing";
  // Every case fails in a check made before anything is mounted or unmounted, so these run without
  // loop devices or fusefat.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"attach", "-mountpoint", missing, fat},
       1,
       "hdiutil: attach failed - " + missing + ": No such file or directory\n"},
      {{"attach", "-mountpoint", text, fat}, 1, "hdiutil: attach failed - " + text + ": not a folder\n"},
      {{"attach", "-mountpoint", "/", fat}, 1, "hdiutil: attach failed - / is already a mount point\n"},
      {{"attach", "-mountpoint", mnt, missing},
       1,
       "hdiutil: attach failed - " + missing + ": No such file or directory\n"},
      {{"attach", "-mountpoint", mnt, dir.path()},
       1,
       "hdiutil: attach failed - " + dir.path() + ": not a regular file\n"},
      {{"attach", "-mountpoint", mnt, text}, 1, "hdiutil: attach failed - no mountable file systems\n"},
      {{"detach", missing}, 1, "hdiutil: detach failed - " + missing + ": No such file or directory\n"},
      {{"detach", mnt}, 1, "hdiutil: detach failed - " + mnt + " is not mounted\n"},
      // Mounts it did not make are not its to release.
      {{"detach", "-force", "/"}, 1, "hdiutil: detach failed - / is not an attached disk image\n"},
  };
  for (const auto& c : cases) expect_answer(hdiutil(c.args), c.status, c.err, ::testing::PrintToString(c.args));
  // None of the failed attaches may have left the folder mounted.
  EXPECT_FALSE(mounted(mnt));
}

class HdiutilMounts : public ::testing::Test {
 protected:
  // Skips the test when loop_skip_reason gives a reason.
  void SetUp() override {
    if (const auto why = kiln::testing::loop_skip_reason(); !why.empty()) GTEST_SKIP() << why;
    fs::create_directories(mnt_);
    kiln::testing::make_fat32(image_, "BLOS-CONFIG");
  }
  void TearDown() override {
    // A failed test must not leave its volume mounted.
    if (fs::exists(mnt_) && mounted(mnt_)) run_hdiutil({"detach", "-force", mnt_});
  }
  // The full option set the back end passes.
  Answer attach() {
    return run_hdiutil({"attach", "-imagekey", "diskimage-class=CRawDiskImage", "-nobrowse", "-noverify", "-mountpoint",
                        mnt_, image_});
  }

  // Declared before mnt_ and image_ because their initializers use dir_, and members are
  // initialized in declaration order.
  TempDir dir_;
  std::string mnt_ = dir_ / "mnt";
  std::string image_ = dir_ / "blos-config.fat";
};

TEST_F(HdiutilMounts, WritesThroughTheMountReachTheImage) {
  const std::string document = std::string(5000, 'd') + "\n";
  // A successful attach writes nothing to standard error.
  expect_answer(attach(), 0, "", "attach");
  ASSERT_TRUE(mounted(mnt_));
  expect_answer(attach(), 1, "hdiutil: attach failed - " + mnt_ + " is already a mount point\n", "attach again");
  {
    // The stream closes at the end of its block, so the file is complete before detach.
    std::ofstream file(mnt_ + "/blos-install.json", std::ios::binary);
    file << document;
  }
  expect_answer(run_hdiutil({"detach", mnt_}), 0, "", "detach");

  EXPECT_FALSE(mounted(mnt_));
  // Detach returns only after the image is released, so no loop device may still read it and the
  // file must be readable from the image itself.
  EXPECT_EQ(loops_over(image_), 0);
  EXPECT_EQ(kiln::testing::get_file(image_, "blos-install.json"), document);
  expect_answer(run_hdiutil({"detach", mnt_}), 1, "hdiutil: detach failed - " + mnt_ + " is not mounted\n",
                "detach again");
}

TEST_F(HdiutilMounts, AVolumeInUseIsReleasedOnlyByForce) {
  expect_answer(attach(), 0, "", "attach");
  // The open file keeps the volume busy, so a plain detach must refuse.
  const int fd = ::open((mnt_ + "/blos-install.json").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "busy", 4), 4);

  // A busy volume gives status 16 and stays mounted.
  expect_answer(run_hdiutil({"detach", mnt_}), 16, "hdiutil: couldn't unmount \"" + mnt_ + "\" - Resource busy\n",
                "detach");
  EXPECT_TRUE(mounted(mnt_));

  // The forced detach unmounts at once and waits for the file to be closed.
  auto forced = Process::start({Tools::for_this_machine().value().hdiutil, "detach", "-force", mnt_});
  // Started in the background because the forced detach waits for the image's release, and that
  // needs this test to close the file.
  ASSERT_TRUE(forced.ok()) << forced.error();
  // The lazy unmount removes the mount from the folder while the file is still open.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (mounted(mnt_) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(mounted(mnt_));
  ::close(fd);
  // Closing the file lets the image go; the forced detach exits 0 whether it saw the release
  // within its wait or printed its lazy-release note.
  auto done = (*forced)->wait(30s);
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_TRUE(done->status.success()) << done->status.describe();

  // The bytes written through the open file reached the image before it was released.
  EXPECT_EQ(loops_over(image_), 0);
  EXPECT_EQ(kiln::testing::get_file(image_, "blos-install.json"), "busy");
}

}  // namespace
}  // namespace kiln::standin
