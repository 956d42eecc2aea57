/*
 * Tests scrub_config against a fake disk utility and a fake authopen, both shell scripts written
 * into a temporary folder and reached through Tools::with_standins. Each script appends its
 * arguments to a "calls" file, so a test can check the exact sequence of invocations. The fake
 * utility answers from files in the folder: "mount-at", "is-mounted" and "stuck" decide whether
 * the config partition mounts, reports a mount point or refuses to unmount. authopen reads or
 * writes "raw", which holds the partition's bytes, and fails when "unreadable" exists. Each test
 * arranges some of these files, calls scrub, and compares the reply or error and the calls.
 */
#include "config_part/scrub_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "base/files.h"
#include "base/text.h"
#include "drives/disk_report_samples.h"
#include "platform/shell_quote.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace kiln {
namespace {

using kiln::testing::kUsbStickInfo;
using kiln::testing::TempDir;
using kiln::testing::write_executable;
namespace fs = std::filesystem;

// Matches the "(4096 Bytes)" count in partition_info and the "--expected-bytes 4096" argument the
// scrub passes to authopen when it reads the partition back.
constexpr std::uint64_t kPartitionBytes = 4096;
// The test at the top expects the scrubbed file to hold exactly this many zero bytes, so its
// length matters as well as its text.
const std::string kDocument = R"({"luks_passphrase":"correct horse battery staple"})";

// The third partition, disk4s3, is the one whose info comes from "config-info". The first two
// answer the fake utility with other volume names.
constexpr const char* kPartitions =
    "/dev/disk4 (external, physical):\n"
    "   #:                       TYPE NAME                    SIZE       IDENTIFIER\n"
    "   0:      GUID_partition_scheme                        *31.0 GB    disk4\n"
    "   1:                  Linux Filesystem                   2.1 GB     disk4s1\n"
    "   2:                        EFI EFI                     10.0 MB    disk4s2\n"
    "   3:                  Linux Filesystem                   4.1 KB     disk4s3\n";

// The third partition's info, before its "Mount Point:" line.
std::string partition_info(const std::string& volume_name, const std::string& media_name = "BLOS-CONFIG",
                           bool read_only = false) {
  // The volume name, media name and read-only flag are what the cases vary. With volume "DATA" and
  // media "Linux filesystem" the scrub finds no settings. With volume "Not applicable (no file
  // system)" and the default media name the whole partition is zeroed. With read_only the scrub
  // reports the stick as write-protected.
  return "   Device Node:               /dev/disk4s3\n"
         "   Device / Media Name:       " +
         media_name + "\n   Volume Name:               " + volume_name +
         "\n   Disk Size:                 4.1 KB (4096 Bytes) (exactly 8 512-Byte-Units)\n"
         "   Read-Only Media:           " +
         (read_only ? "Yes" : "No") + "\n";
}

// A stick /dev/disk4 whose third partition may carry the config volume. The
// disk utility keeps what it mounted in a file, so a mount, an unmount that
// sticks, or a volume that will not mount can be arranged; the helper reads
// and writes the partition as the file "raw".
struct Stick {
  TempDir dir;
  // The folder the fake mount reports as the mount point. put_document writes the settings file
  // here.
  std::string mounted = dir / "mounted";
  // The file authopen prints for a read and replaces for a "-w" write, so it carries the
  // partition's bytes.
  std::string raw = dir / "raw";
  // Written to "config-info" only inside scrub(), so an arrange callback can change it after
  // construction.
  std::string config_info = partition_info("BLOS-CONFIG");

  Stick() {
    fs::create_directories(mounted);
    // Starts all zeros, so any nonzero byte found on read-back comes from what a test arranged.
    std::ofstream(raw, std::ios::binary) << std::string(kPartitionBytes, '\0');
    dir.write("stick-info", kUsbStickInfo);
    dir.write("partitions", kPartitions);
    // Quoted so that a temporary path with spaces still works in the scripts' "cd".
    const std::string at = shell_quote(dir.path());
    // "info /dev/disk4s3" appends a Mount Point line only while "is-mounted" exists, so repeated
    // info calls see the mount come and go. "mount" copies "mount-at" into "is-mounted" only if
    // "mount-at" exists. "unmount" leaves "is-mounted" in place when "stuck" exists.
    write_executable(dir / "diskutil",
                     "#!/bin/sh\ncd " + at +
                         "\nprintf '%s\\n' \"$*\" >> calls\n"
                         "case \"$*\" in\n"
                         "  'list physical') echo '/dev/disk4 (external, physical):' ;;\n"
                         "  'info /dev/disk4') cat stick-info ;;\n"
                         "  'list /dev/disk4') cat partitions ;;\n"
                         "  'info /dev/disk4s1') echo '   Volume Name:  Not applicable (no file system)' ;;\n"
                         "  'info /dev/disk4s2') echo '   Volume Name:  EFI' ;;\n"
                         "  'info /dev/disk4s3') cat config-info; [ -e is-mounted ] && echo \"   Mount Point:   $(cat "
                         "is-mounted)\" ;;\n"
                         "  'mount /dev/disk4s3') [ -e mount-at ] && cp mount-at is-mounted ;;\n"
                         "  'unmount /dev/disk4s3') [ -e stuck ] || rm -f is-mounted ;;\n"
                         "esac\nexit 0\n");
    // A first argument of "-w" makes the script store stdin as the partition, otherwise it prints
    // the partition. When "unreadable" exists it exits 1 with a message, which one case expects
    // quoted inside the scrub's error.
    write_executable(dir / "authopen", "#!/bin/sh\ncd " + at +
                                           "\nprintf '%s\\n' \"$*\" >> calls\n"
                                           "[ -e unreadable ] && { echo 'could not open it: I/O error' >&2; exit 1; }\n"
                                           "if [ \"$1\" = -w ]; then cat > raw; else cat raw; fi\n");
    // With this file present the fake mount succeeds by default. Cases remove it or empty it to
    // make the mount fail.
    dir.write("mount-at", mounted);
  }
  // An empty file is enough because the scripts only test whether each marker exists.
  void arrange(const std::string& file) const { dir.write(file, ""); }
  void put_document() const { std::ofstream(mounted + "/blos-install.json") << kDocument; }
  Result<std::string> scrub(const std::string& device = "/dev/disk4") {
    dir.write("config-info", config_info);
    return scrub_config(Tools::with_standins(dir.path()), device);
  }
  // With no "calls" file the result is empty rather than an error.
  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    const std::string text = read_file(dir / "calls").value_or("");
    for (const auto line : lines(text)) out.emplace_back(line);
    return out;
  }
};

// Checks that the scrub overwrites the document in place, removes it and its "._" companion
// through the mount, unmounts, then reads the raw partition back.
TEST(ScrubConfig, RemovesTheDocumentThroughTheMountAndProvesItGoneFromThePartition) {
  Stick stick;
  stick.put_document();
  const std::string document = stick.mounted + "/blos-install.json";
  const std::string kept = stick.dir / "kept";
  fs::create_hard_link(document, kept);  // sees what the scrub leaves in the file's blocks
  std::ofstream(stick.mounted + "/._blos-install.json") << "apple double";

  const auto report = stick.scrub();
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(*report, "Install settings removed from the stick.");
  EXPECT_FALSE(fs::exists(document));
  EXPECT_FALSE(fs::exists(stick.mounted + "/._blos-install.json"));
  // Zeros of the document's own length in the hard-linked copy show that the file's contents were
  // overwritten before its name was removed, not just unlinked.
  EXPECT_EQ(*read_file(kept), std::string(kDocument.size(), '\0'));
  // The order: three calls to find the external disk, one info per partition, mount, info to learn
  // the mount point, unmount, info to confirm it is gone, then an authopen read of the raw device
  // "/dev/rdisk4s3".
  EXPECT_EQ(stick.calls(), (std::vector<std::string>{"list physical", "info /dev/disk4", "list /dev/disk4",
                                                     "info /dev/disk4s1", "info /dev/disk4s2", "info /dev/disk4s3",
                                                     "mount /dev/disk4s3", "info /dev/disk4s3", "unmount /dev/disk4s3",
                                                     "info /dev/disk4s3", "--expected-bytes 4096 /dev/rdisk4s3"}));
}

TEST(ScrubConfig, AnswersRemovedOnlyWhenNoByteOfTheSettingsIsLeft) {
  struct Case {
    const char* name;
    std::function<void(Stick&)> arrange;
    std::string device = "/dev/disk4";
    std::string reply;
    bool ok;
  };
  const std::string still = "The install settings are still on the stick: ";
  const Case cases[] = {
      {"no config partition",
       [](Stick& s) { s.config_info = partition_info("DATA", "Linux filesystem"); }, "/dev/disk4",
       "This stick has no install settings on it.", true},
      {"the document already gone", [](Stick&) {}, "/dev/disk4", "Install settings removed from the stick.", true},
      {"the document's bytes still on the partition after the scrub",
       [](Stick& s) {
         // The file is removed through the mount, but the raw partition still holds the document's
         // text after a prefix, so the read-back finds it and the scrub must report failure.
         s.put_document();
         const std::string cluster = "old cluster: " + kDocument;
         std::ofstream(s.raw, std::ios::binary) << cluster << std::string(kPartitionBytes - cluster.size(), '\0');
       },
       "/dev/disk4", still + "their bytes were found on /dev/disk4s3 after removal.", false},
      {"a document that cannot be read",
       [](Stick& s) { fs::create_directories(s.mounted + "/blos-install.json"); }, "/dev/disk4",
       still + "could not read {mounted}/blos-install.json: not a regular file.", false},
      {"a write-protected stick",
       [](Stick& s) { s.config_info = partition_info("BLOS-CONFIG", "BLOS-CONFIG", true); }, "/dev/disk4",
       still + "/dev/disk4 is write-protected (check the lock switch).", false},
      {"a volume that does not mount", [](Stick& s) { fs::remove(s.dir / "mount-at"); }, "/dev/disk4",
       "could not mount the config partition", false},
      {"a volume that stays mounted",
       [](Stick& s) {
         s.put_document();
         s.arrange("stuck");
       },
       "/dev/disk4",
       "could not unmount the config partition after removing the install settings; eject the stick and check it "
       "again",
       false},
      {"a partition that cannot be read back",
       [](Stick& s) {
         s.put_document();
         s.arrange("unreadable");
       },
       "/dev/disk4",
       "The install settings were removed, but reading the stick back to prove it failed: could not read "
       "/dev/disk4s3: could not open it: I/O error. Check the stick again.",
       false},
      {"a drive that is not listed", [](Stick&) {}, "/dev/disk0", "/dev/disk0 is not an external drive — refusing",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Stick stick;
    c.arrange(stick);
    const auto reply = stick.scrub(c.device);
    ASSERT_EQ(reply.ok(), c.ok) << (reply ? *reply : reply.error());
    std::string expected = c.reply;
    // Each Stick has its own temporary mount folder, so the path is spliced in here. 9 is the
    // length of "{mounted}".
    if (const auto at = expected.find("{mounted}"); at != std::string::npos) expected.replace(at, 9, stick.mounted);
    EXPECT_EQ(c.ok ? *reply : reply.error(), expected);
    for (const auto& call : stick.calls()) EXPECT_EQ(call.find("/dev/disk0"), std::string::npos) << call;
  }
}

// The table still names the partition, but its volume is damaged: every
// byte of the partition is overwritten, then read back as zeros.
TEST(ScrubConfig, APartitionStillNamedForSettingsIsZeroedWholeWhenItsVolumeIsDamaged) {
  Stick stick;
  stick.config_info = partition_info("Not applicable (no file system)");
  // The document starts 100 bytes in, so only a scan of the whole partition finds it.
  std::ofstream(stick.raw, std::ios::binary) << std::string(100, '\0') << kDocument
                                             << std::string(kPartitionBytes - 100 - kDocument.size(), '\0');
  const auto report = stick.scrub();
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(*report, "Install settings removed from the stick.");
  EXPECT_EQ(*read_file(stick.raw), std::string(kPartitionBytes, '\0'));
  const auto calls = stick.calls();
  // The last two calls are a "-w" write to the block device "/dev/disk4s3", then a read-back from
  // the raw device "/dev/rdisk4s3".
  EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
            (std::vector<std::string>{"-w --expected-bytes 4096 /dev/disk4s3", "--expected-bytes 4096 /dev/rdisk4s3"}));
}

// An empty "mount-at" makes the mount report an empty Mount Point. The test runs from inside the
// stick folder with a file of the document's name there, and expects that file to survive the
// failed mount.
TEST(ScrubConfig, AnEmptyMountPointNeverTouchesTheWorkingFolder) {
  Stick stick;
  stick.dir.write("mount-at", "");
  const auto here = fs::current_path();
  fs::current_path(stick.dir.path());
  std::ofstream("blos-install.json") << "not ours";
  const auto reply = stick.scrub();
  const bool kept = fs::exists("blos-install.json");
  // The working folder is restored before any assertion, so a failing ASSERT cannot leave the
  // process inside a folder that TempDir then deletes.
  fs::current_path(here);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "could not mount the config partition");
  EXPECT_TRUE(kept);
}

}  // namespace
}  // namespace kiln
