// The settings route end to end on a real loop stick through the built
// program: a flash of the installer with unattended settings puts the
// document on the stick's third partition, and scrub_config removes it.
// Needs root; skips with the reason elsewhere.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "config_part/config_partition.h"
#include "platform/process.h"
#include "platform/tools.h"
#include "tests/support/disk_image.h"
#include "tests/support/fat_volume.h"
#include "tests/support/flash_fixture.h"
#include "tests/support/installer_iso.h"
#include "tests/support/loop_stick.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

using kiln::testing::Attached;
using kiln::testing::ScopedEnv;
using kiln::testing::sha256_hex;
using kiln::testing::TempDir;
namespace fs = std::filesystem;

const std::string kLegion = "legion5-fedora45-unattended.iso";

struct Call {
  int status;
  std::vector<json> lines;
};

Call call(const std::vector<std::string>& args, const std::string& input = "") {
  std::vector<std::string> argv{executable_dir() + "/kilnpress", "call"};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessOptions options;
  options.input = input;
  auto ran = run(argv, options);
  if (!ran) throw std::runtime_error(ran.error());
  Call out{ran->status.code, {}};
  for (const auto line : lines(ran->out)) out.lines.push_back(json::parse(line));
  return out;
}

class SettingsOnLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = kiln::testing::loop_skip_reason(); !why.empty()) GTEST_SKIP() << why;
    // Room for the installer, the 64 MiB config partition and the backup table.
    std::ofstream(stick_file_, std::ios::binary).close();
    fs::resize_file(stick_file_, 96 << 20);
    stick_ = std::make_unique<Attached>(stick_file_);
    const std::string cache = "home/Library/Caches/network.marrowick.kilnpress/images/";
    installer_ = kiln::testing::gpt_image(
        8192, {{2048, 4096, kiln::testing::kBasicDataGuid, "ISO"}, {6144, 1024, kiln::testing::kEfiSystemGuid, "EFI"}});
    dir_.write(cache + kLegion, installer_);
    dir_.write(cache + "build-record-1.json",
               ordered_json{{"out_iso", kLegion}, {"out_sha256", sha256_hex(installer_)}, {"version", "3.2.0"}}.dump());
  }

  // The document in the stick's config partition, read by mtools.
  std::optional<std::string> document_on_stick(std::uint64_t first_lba) const {
    return kiln::testing::get_file(stick_file_ + "@@" + std::to_string(first_lba * 512), "blos-install.json");
  }

  TempDir dir_;
  std::string stick_file_ = dir_ / "stick.img";
  ScopedEnv home_{"HOME", (dir_ / "home").c_str()};
  ScopedEnv tmp_{"TMPDIR", dir_.path().c_str()};
  ScopedEnv drives_{"KILNPRESS_TEST_LOOP_DRIVES", stick_file_.c_str()};
  std::unique_ptr<Attached> stick_;
  std::string installer_;
};

TEST_F(SettingsOnLoop, AFlashWritesTheSettingsAndScrubConfigRemovesThem) {
  const ordered_json request{
      {"imageId", "tovrin-linux-legion5"},
      {"device", stick_->device()},
      {"config",
       {{"prefs",
         {{"mode", "unattended"}, {"admin_username", "ada"}, {"hostname", "lab-7"}, {"timezone", "Europe/Oslo"}}},
        {"luks_passphrase", "correct horse battery"},
        {"admin_password", "a long admin password"}}}};
  const Call flashed = call({"flash_image", "-"}, request.dump());

  ASSERT_FALSE(flashed.lines.empty());
  const json done = flashed.lines.back();
  ASSERT_EQ(done.value("event", ""), "flash-done") << done;
  EXPECT_EQ(flashed.status, 0) << done;
  const std::string message = done["payload"]["message"];
  EXPECT_NE(message.find(" Install settings written and read back from the stick: Unattended · admin “ada” · host "
                         "lab-7 · no Wi-Fi · SSH off · Europe/Oslo · disk passphrase set."),
            std::string::npos)
      << message;
  EXPECT_TRUE(std::any_of(flashed.lines.begin(), flashed.lines.end(), [](const json& line) {
    return line.value("event", "") == "flash-phase" && line["payload"]["phase"] == "prepare";
  }));
  // The composite and its folder are gone.
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("blos-kiln-")) << entry.path();
  }

  // The composite is the stick's first sectors, up to its backup header.
  const std::string stick = *read_file(stick_file_);
  std::uint64_t backup_lba = 0;
  std::memcpy(&backup_lba, stick.data() + 512 + 32, sizeof backup_lba);
  const std::string composite = dir_.write("composite.img", stick.substr(0, (backup_lba + 1) * 512));
  const auto placed = verify_composite(composite);
  ASSERT_TRUE(placed) << placed.error();
  const auto document = document_on_stick(placed->first_lba);
  ASSERT_TRUE(document.has_value());
  const json parsed = json::parse(*document);
  EXPECT_EQ(parsed["luks_passphrase"], "correct horse battery");
  EXPECT_EQ(parsed["admin"]["username"], "ada");
  EXPECT_TRUE(std::string(parsed["admin"]["password_hash"]).starts_with("$6$"));
  EXPECT_TRUE(stick.substr(2048 * 512, 5120 * 512) == installer_.substr(2048 * 512, 5120 * 512));

  const Call scrubbed = call({"scrub_config", ordered_json{{"device", stick_->device()}}.dump()});
  ASSERT_EQ(scrubbed.lines.size(), 1u);
  EXPECT_EQ(scrubbed.lines[0], (json{{"ok", "Install settings removed from the stick."}}));
  EXPECT_FALSE(document_on_stick(placed->first_lba).has_value());
  EXPECT_EQ(read_file(stick_file_)->find("correct horse battery"), std::string::npos);

  const Call again = call({"scrub_config", ordered_json{{"device", stick_->device()}}.dump()});
  EXPECT_EQ(again.lines[0], (json{{"ok", "Install settings removed from the stick."}}));
}

// Installer ISOs as xorriso builds them for distributions whose layout takes
// the settings: the stick boots the same ISO 9660 tree and EFI system
// partition, read here by xorriso and mtools, beside the config partition.
TEST_F(SettingsOnLoop, RealHybridIsosAreFlashedWithTheirSettingsAndReadBack) {
  using kiln::testing::IsoRecipe;
  const IsoRecipe recipes[] = {IsoRecipe::kAppendedEsp, IsoRecipe::kEspInsideIso};
  for (const auto recipe : recipes) {
    if (const auto missing = kiln::testing::missing_iso_tools(recipe); !missing.empty()) {
      GTEST_SKIP() << missing.front() << " is not installed: the ISO cannot be built";
    }
  }
  for (const auto recipe : recipes) {
    SCOPED_TRACE(recipe == IsoRecipe::kAppendedEsp ? "ESP appended" : "ESP inside the ISO 9660 partition");
    TempDir iso_dir;
    const std::string installer = *read_file(kiln::testing::build_installer_iso(recipe, iso_dir.path()));
    const std::string cache = "home/Library/Caches/network.marrowick.kilnpress/images/";
    dir_.write(cache + kLegion, installer);
    dir_.write(cache + "build-record-1.json",
               ordered_json{{"out_iso", kLegion}, {"out_sha256", sha256_hex(installer)}, {"version", "3.2.0"}}.dump());
    const ordered_json request{
        {"imageId", "tovrin-linux-legion5"},
        {"device", stick_->device()},
        {"config",
         {{"prefs", {{"mode", "unattended"}, {"admin_username", "ada"}, {"hostname", "lab-7"}}},
          {"luks_passphrase", "correct horse battery"},
          {"admin_password", "a long admin password"}}}};

    const Call flashed = call({"flash_image", "-"}, request.dump());

    ASSERT_FALSE(flashed.lines.empty());
    ASSERT_EQ(flashed.lines.back().value("event", ""), "flash-done") << flashed.lines.back();
    ASSERT_EQ(flashed.status, 0) << flashed.lines.back();
    const std::string stick = *read_file(stick_file_);
    std::uint64_t backup_lba = 0;
    std::memcpy(&backup_lba, stick.data() + 512 + 32, sizeof backup_lba);
    const std::string composite = iso_dir.write("composite.img", stick.substr(0, (backup_lba + 1) * 512));
    const auto placed = verify_composite(composite);
    ASSERT_TRUE(placed) << placed.error();
    const auto document = document_on_stick(placed->first_lba);
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ(json::parse(*document)["hostname"], "lab-7");
    // Whatever table the stick shows a system (a hybrid MBR without a GPT
    // marker, in one of them), its settings partition is found there.
    const auto listed = kiln::testing::run_tool(Tools::for_this_machine()->diskutil, {"list", stick_->device()});
    EXPECT_NE(listed.out.find("BLOS-CONFIG"), std::string::npos) << listed.out;

    const std::string readme = iso_dir / "README.TXT";
    auto extracted = run({"/usr/bin/xorriso", "-indev", stick_file_, "-osirrox", "on", "-extract", "/README.TXT",
                          readme});
    ASSERT_TRUE(extracted && extracted->status.success()) << (extracted ? extracted->status.describe() : "");
    EXPECT_EQ(read_file(readme).value_or(""), kiln::testing::kIsoMarker);
    // The EFI system partition is the second GPT entry in both layouts.
    std::uint64_t esp_first_lba = 0;
    std::memcpy(&esp_first_lba, stick.data() + 1024 + 128 + 32, sizeof esp_first_lba);
    EXPECT_EQ(kiln::testing::get_file(stick_file_ + "@@" + std::to_string(esp_first_lba * 512), "MARKER.TXT"),
              kiln::testing::kEspMarker);
    // The installer's usable area reached the stick unchanged.
    std::uint64_t first_usable = 0, last_usable = 0;
    std::memcpy(&first_usable, installer.data() + 512 + 40, sizeof first_usable);
    std::memcpy(&last_usable, installer.data() + 512 + 48, sizeof last_usable);
    const std::size_t from = first_usable * 512, length = (last_usable + 1 - first_usable) * 512;
    EXPECT_TRUE(stick.compare(from, length, installer, from, length) == 0) << "the installer's data changed";

    const Call scrubbed = call({"scrub_config", ordered_json{{"device", stick_->device()}}.dump()});
    ASSERT_EQ(scrubbed.lines.size(), 1u);
    EXPECT_EQ(scrubbed.lines[0], (json{{"ok", "Install settings removed from the stick."}}));
    EXPECT_EQ(read_file(stick_file_)->find("correct horse battery"), std::string::npos);
  }
}

// What the stick holds right now, past every cache.
std::string stick_bytes(const Attached& stick) {
  kiln::testing::run_tool("/usr/sbin/blockdev", {"--flushbufs", stick.node()});
  return read_file(stick.node()).value_or("");
}

// scrub_config never answers "removed" while the passphrase is on the
// medium: a volume mounted read-only elsewhere and a write-protected stick
// are refused with the reason, and a config partition whose volume is
// damaged, though its table still names it, is zeroed whole.
TEST_F(SettingsOnLoop, ScrubConfigAnswersRemovedOnlyWhenThePassphraseIsGoneFromTheStick) {
  const std::string passphrase = "scrub me 51c0 passphrase";
  const ordered_json request{
      {"imageId", "tovrin-linux-legion5"},
      {"device", stick_->device()},
      {"config",
       {{"prefs", {{"mode", "unattended"}, {"admin_username", "ada"}, {"hostname", "lab-7"}}},
        {"luks_passphrase", passphrase},
        {"admin_password", "a long admin password"}}}};
  ASSERT_EQ(call({"flash_image", "-"}, request.dump()).status, 0);
  const std::string flashed = stick_bytes(*stick_);
  std::uint64_t backup_lba = 0;
  std::memcpy(&backup_lba, flashed.data() + 512 + 32, sizeof backup_lba);
  const auto placed = verify_composite(dir_.write("composite.img", flashed.substr(0, (backup_lba + 1) * 512)));
  ASSERT_TRUE(placed) << placed.error();
  const std::uint64_t offset = placed->first_lba * 512;
  const auto scrub = [&] { return call({"scrub_config", ordered_json{{"device", stick_->device()}}.dump()}); };
  const auto still_there = [&] { return stick_bytes(*stick_).find(passphrase) != std::string::npos; };
  ASSERT_TRUE(still_there());

  {
    // Someone else's read-only mount of the config volume.
    Attached partition(stick_->node(), Attached::Access::kReadOnly, offset, kConfigBytes);
    const std::string folder = dir_ / "elsewhere";
    fs::create_directory(folder);
    ASSERT_EQ(kiln::testing::run_tool("/usr/bin/fusefat", {"-o", "ro,fsname=" + partition.node(), partition.node(), folder}).status, 0);
    const Call refused = scrub();
    kiln::testing::run_tool("/usr/bin/fusermount", {"-u", folder});
    ASSERT_EQ(refused.lines.size(), 1u);
    const std::string error = refused.lines[0].value("error", "");
    EXPECT_TRUE(error.starts_with("The install settings are still on the stick: ")) << refused.lines[0];
    EXPECT_NE(error.find("Read-only file system"), std::string::npos) << error;
    EXPECT_TRUE(still_there());
  }
  {
    kiln::testing::run_tool("/usr/sbin/blockdev", {"--setro", stick_->node()});
    const Call refused = scrub();
    kiln::testing::run_tool("/usr/sbin/blockdev", {"--setrw", stick_->node()});
    ASSERT_EQ(refused.lines.size(), 1u);
    EXPECT_EQ(refused.lines[0],
              (json{{"error", "The install settings are still on the stick: " + stick_->device() +
                                  " is write-protected (check the lock switch)."}}));
    EXPECT_TRUE(still_there());
  }
  {
    // The volume's boot sector gone: the table still names the partition.
    std::fstream file(stick_file_, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(offset));
    file << std::string(512, '\0');
  }
  kiln::testing::run_tool("/usr/sbin/blockdev", {"--flushbufs", stick_->node()});
  ASSERT_TRUE(still_there());
  const Call removed = scrub();
  ASSERT_EQ(removed.lines.size(), 1u);
  EXPECT_EQ(removed.lines[0], (json{{"ok", "Install settings removed from the stick."}}));
  EXPECT_FALSE(still_there());
  EXPECT_EQ(stick_bytes(*stick_).substr(offset, kConfigBytes), std::string(kConfigBytes, '\0'));
}

TEST_F(SettingsOnLoop, AStickWithoutSettingsSaysSo) {
  std::ofstream(stick_file_, std::ios::binary | std::ios::in) << installer_;
  const Call scrubbed = call({"scrub_config", ordered_json{{"device", stick_->device()}}.dump()});
  ASSERT_EQ(scrubbed.lines.size(), 1u);
  EXPECT_EQ(scrubbed.lines[0], (json{{"ok", "This stick has no install settings on it."}}));
}

}  // namespace
}  // namespace kiln
