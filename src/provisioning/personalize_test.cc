/*
 * Tests seed personalization with fake diskutil, sync and op programs in a temporary folder, so no
 * real card is touched. CardFixture scripts diskutil to report the boot partition of /dev/disk7
 * mounted on a test folder, and scripts op to return both credentials. The success tests read the
 * written seed back and inspect the events and sync calls. The failure table rescripts one fake
 * per case, then checks that no seed file appears and no adoption event is emitted.
 */
#include "provisioning/personalize.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "base/files.h"
#include "provisioning/op_credentials.h"
#include "tests/support/fake_program.h"
#include "tests/support/recording_sink.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

using namespace std::chrono_literals;
using testing::FakeProgram;
using testing::RecordingSink;
using testing::TempDir;

// A card whose boot partition the fake disk utility reports mounted on a
// folder of the test, and an `op` that knows both credentials.
struct CardFixture {
  TempDir dir;
  std::string boot = dir / "boot";
  // op lives in its own folder, which is listed in optional_tool_dirs, so the code finds it by
  // search instead of a fixed tool path.
  std::string op_bin = folder(dir / "op-bin");
  FakeProgram diskutil{dir.path(), "diskutil"};
  FakeProgram sync{dir.path(), "sync"};
  FakeProgram op{op_bin, "op"};
  Tools tools = make_tools();
  RecordingSink events;
  // The small polling values keep the case where the partition never mounts quick. The base URL
  // only reaches the Pi 5 seed as text.
  ProvisioningContext context{AdoptionService{tools, dir / "home", dir.path(), "http://127.0.0.1:9/api/tovrin"}, events,
                              MountPolling{2, 1ms}};

  CardFixture() {
    std::filesystem::create_directories(boot);
    dir.write("home/.gantry/op-token-gantry", "token");
    diskutil.on({"mountDisk", "/dev/disk7"}, {""});
    // The list output names disk7s1 as the FAT boot partition, and the info answer below reports
    // it mounted on `boot`.
    diskutil.on({"list", "/dev/disk7"}, {"/dev/disk7 (external, physical):\n   1: Windows_FAT_32 BOOT 1 MB disk7s1\n"});
    diskutil.on({"info", "/dev/disk7s1"}, {"   File System Personality: MS-DOS FAT32\n   Mount Point: " + boot + "\n"});
    op.on({"read", kTailnetKeyReference, "--account", "*"}, {"tskey-auth-9\n"});
    // The password is padded with spaces and a newline. The Pi 4 test expects plain "wifi pass" in
    // the seed, so the credential read trims it.
    op.on({"read", kWifiPasswordReference, "--account", "*"}, {"  wifi pass  \n"});
    // sync answers any call with empty output, and its calls are recorded for the assertions.
    sync.otherwise({""});
  }
  static std::string folder(const std::string& path) {
    std::filesystem::create_directories(path);
    return path;
  }
  Tools make_tools() {
    Tools t;
    t.diskutil = diskutil.path();
    t.sync = sync.path();
    t.optional_tool_dirs = {op_bin};
    return t;
  }
  std::optional<std::string> seed() const {
    auto bytes = read_file(boot + "/tovrin-provision.json");
    if (!bytes) return std::nullopt;
    return *bytes;
  }
};

TEST(PersonalizeTovrinPell, Pi4CardGetsTheWifiSeedFlushedAndNoAdoptionEvent) {
  CardFixture f;
  ASSERT_TRUE(personalize_tovrin_pell(f.context, "/dev/disk7", "tovrin-pell-arm64", std::nullopt).ok());
  ASSERT_TRUE(f.seed());
  EXPECT_NE(f.seed()->find("\"wifi_psk\": \"wifi pass\""), std::string::npos);
  EXPECT_NE(f.seed()->find("\"tailnet_auth_key\": \"tskey-auth-9\""), std::string::npos);
  // One recorded call with no arguments means sync ran exactly once.
  EXPECT_EQ(f.sync.calls(), (FakeProgram::Calls{{}}));
  ASSERT_EQ(f.events.events().size(), 1u);
  EXPECT_EQ(f.events.events()[0].payload["line"], "Personalizing Pi 4 for approved Wi-Fi + tailnet…");
}

TEST(PersonalizeTovrinPell, Pi5CardGetsTheEnrollmentSeedAndAnnouncesIt) {
  CardFixture f;
  f.dir.write("boot/tovrin-provision.json", std::string(4096, 'x'));  // an older, longer seed
  const Enrollment enrollment{"0123456789abcdef", "device-token"};
  ASSERT_TRUE(personalize_tovrin_pell(f.context, "/dev/disk7", "tovrin-pell-pi5-arm64", enrollment).ok());
  ASSERT_TRUE(f.seed());
  EXPECT_TRUE(f.seed()->starts_with("{\n  \"version\": \"2\","));
  EXPECT_TRUE(f.seed()->ends_with("\"enrollment_token\": \"device-token\"\n}"));  // replaced, not overwritten in place
  EXPECT_EQ(f.seed()->find("wifi"), std::string::npos);
  // The progress line comes first, and the adoption event comes last, after the seed was written.
  EXPECT_EQ(f.events.names(), (std::vector<std::string>{"flash-progress", "adoption-started"}));
  EXPECT_EQ(f.events.events()[1].payload, (ordered_json{{"enrollment_id", "0123456789abcdef"}}));
}

TEST(PersonalizeTovrinPell, FailuresWriteNoSeedAndAnnounceNothing) {
  struct Case {
    const char* name;
    std::function<void(CardFixture&)> arrange;
    const char* image_id;
    std::optional<Enrollment> enrollment;
    const char* error;
  } cases[] = {
      {"no enrollment", [](CardFixture&) {}, "tovrin-pell-pi5-arm64", std::nullopt,
       "Pi 5 adoption enrollment is missing"},
      {"tailnet key unreadable",
       [](CardFixture& f) {
         // Rescripting op makes every read fail, so the tailnet key error is the first one hit,
         // even though this case is for a Pi 5.
         FakeProgram(f.op_bin, "op").otherwise({"", 1});
       },
       "tovrin-pell-pi5-arm64", Enrollment{"0123456789abcdef", "t"},
       "could not read the approved provisioning credential"},
      {"Wi-Fi password empty",
       [](CardFixture& f) {
         FakeProgram op(f.op_bin, "op");
         op.on({"read", kTailnetKeyReference, "--account", "*"}, {"key"});
         // The tailnet key reads normally, but the password is whitespace only, which is empty
         // once trimmed.
         op.otherwise({" \n"});
       },
       "tovrin-pell-arm64", std::nullopt, "an approved provisioning credential was empty"},
      {"never mounted",
       [](CardFixture& f) {
         FakeProgram diskutil(f.dir.path(), "diskutil");
         diskutil.on({"list", "/dev/disk7"}, {"   1: Windows_FAT_32 BOOT 1 MB disk7s1\n"});
         // Every info call reports no mount point, so polling runs out its attempts.
         diskutil.otherwise(
             {"   File System Personality: MS-DOS FAT32\n   Mount Point: Not applicable (no file system)\n"});
       },
       "tovrin-pell-arm64", std::nullopt, "the flashed image's FAT boot partition did not mount"},
      {"mount point gone", [](CardFixture& f) { std::filesystem::remove(f.boot); }, "tovrin-pell-arm64", std::nullopt,
       "could not write the per-card provisioning seed: No such file or directory"},
  };
  for (const auto& c : cases) {
    CardFixture f;
    c.arrange(f);
    auto done = personalize_tovrin_pell(f.context, "/dev/disk7", c.image_id, c.enrollment);
    ASSERT_FALSE(done.ok()) << c.name;
    EXPECT_EQ(done.error(), c.error) << c.name;
    // No seed may exist in any case. That includes "mount point gone", where write_seed itself
    // fails.
    EXPECT_FALSE(f.seed()) << c.name;
    for (const auto& name : f.events.names()) EXPECT_NE(name, "adoption-started") << c.name;
  }
}

}  // namespace
}  // namespace kiln
