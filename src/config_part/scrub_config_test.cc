#include "config_part/scrub_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/files.h"
#include "drives/disk_report_samples.h"
#include "tests/support/fake_program.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

using kiln::testing::FakeProgram;
using kiln::testing::kUsbStickInfo;
using kiln::testing::TempDir;
namespace fs = std::filesystem;

constexpr const char* kPartitions =
    "/dev/disk4 (external, physical):\n"
    "   #:                       TYPE NAME                    SIZE       IDENTIFIER\n"
    "   0:      GUID_partition_scheme                        *31.0 GB    disk4\n"
    "   1:                  Linux Filesystem                   2.1 GB     disk4s1\n"
    "   2:                        EFI EFI                     10.0 MB    disk4s2\n"
    "   3:                  Linux Filesystem                   67.1 MB    disk4s3\n";

std::string volume(const std::string& name, const std::string& mount_point = "") {
  std::string text = "   Device Node:               /dev/disk4s3\n   Volume Name:               " + name + "\n";
  if (!mount_point.empty()) text += "   Mount Point:               " + mount_point + "\n";
  return text;
}

// A stick /dev/disk4 whose third partition may carry the config volume.
struct Stick {
  TempDir dir;
  FakeProgram diskutil{dir.path(), "diskutil"};
  std::string mounted = dir / "mounted";

  Stick() {
    diskutil.on({"list", "physical"}, {"/dev/disk4 (external, physical):\n"});
    diskutil.on({"info", "/dev/disk4"}, {kUsbStickInfo});
    diskutil.on({"list", "/dev/disk4"}, {kPartitions});
    diskutil.on({"info", "/dev/disk4s1"}, {volume("Not applicable (no file system)")});
    diskutil.on({"info", "/dev/disk4s2"}, {volume("EFI")});
    diskutil.on({"mount", "/dev/disk4s3"}, {""});
    diskutil.on({"unmount", "/dev/disk4s3"}, {""});
    fs::create_directories(mounted);
  }
  Result<std::string> scrub(const std::string& device = "/dev/disk4") {
    return scrub_config(Tools::with_standins(dir.path()), device);
  }
};

TEST(ScrubConfig, RemovesTheDocumentAndItsCompanionThroughTheDiskUtilitysMount) {
  Stick stick;
  stick.diskutil.on({"info", "/dev/disk4s3"}, {volume("BLOS-CONFIG", stick.mounted)});
  const std::string document = stick.mounted + "/blos-install.json";
  std::ofstream(document) << R"({"luks_passphrase":"correct horse"})";
  const std::string kept = stick.dir / "kept";
  fs::create_hard_link(document, kept);  // sees what the scrub leaves in the file's blocks
  std::ofstream(stick.mounted + "/._blos-install.json") << "apple double";

  const auto report = stick.scrub();
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(*report, "Install settings removed from the stick.");
  EXPECT_FALSE(fs::exists(document));
  EXPECT_FALSE(fs::exists(stick.mounted + "/._blos-install.json"));
  EXPECT_EQ(*read_file(kept), std::string(35, '\0'));
  EXPECT_EQ(stick.diskutil.calls(), (FakeProgram::Calls{{"list", "physical"},
                                                        {"info", "/dev/disk4"},
                                                        {"list", "/dev/disk4"},
                                                        {"info", "/dev/disk4s1"},
                                                        {"info", "/dev/disk4s2"},
                                                        {"info", "/dev/disk4s3"},
                                                        {"mount", "/dev/disk4s3"},
                                                        {"info", "/dev/disk4s3"},
                                                        {"unmount", "/dev/disk4s3"}}));
}

TEST(ScrubConfig, AnswersWhatItFoundOrWhyItCouldNot) {
  struct Case {
    const char* name;
    std::string config_info;  // the third partition's info
    std::string device;
    std::string reply;
    bool ok;
  };
  const Case cases[] = {
      {"no config volume", volume("DATA"), "/dev/disk4", "This stick has no install settings on it.", true},
      {"the document already gone", volume("BLOS-CONFIG", "{mounted}"), "/dev/disk4",
       "Install settings removed from the stick.", true},
      {"a volume that does not mount", volume("BLOS-CONFIG"), "/dev/disk4", "could not mount the config partition",
       false},
      {"a drive that is not listed", volume("BLOS-CONFIG", "{mounted}"), "/dev/disk0",
       "/dev/disk0 is not an external drive — refusing", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Stick stick;
    std::string info = c.config_info;
    if (const auto at = info.find("{mounted}"); at != std::string::npos) info.replace(at, 9, stick.mounted);
    stick.diskutil.on({"info", "/dev/disk4s3"}, {info});
    const auto reply = stick.scrub(c.device);
    ASSERT_EQ(reply.ok(), c.ok);
    EXPECT_EQ(c.ok ? *reply : reply.error(), c.reply);
    for (const auto& call : stick.diskutil.calls()) {
      EXPECT_NE(call.back(), "/dev/disk0") << "nothing is asked of a drive that is not listed";
    }
  }
}

TEST(ScrubConfig, AnEmptyMountPointNeverTouchesTheWorkingFolder) {
  Stick stick;
  stick.diskutil.on({"info", "/dev/disk4s3"}, {volume("BLOS-CONFIG") + "   Mount Point:               \n"});
  const auto here = fs::current_path();
  fs::current_path(stick.dir.path());
  std::ofstream("blos-install.json") << "not ours";
  const auto reply = stick.scrub();
  const bool kept = fs::exists("blos-install.json");
  fs::current_path(here);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "could not mount the config partition");
  EXPECT_TRUE(kept);
}

}  // namespace
}  // namespace kiln
