/*
 * Builds real composites from a small GPT installer image and checks the result: the summary, the
 * document as mtools reads it at the config partition's offset, the installer's partition bytes
 * unchanged, and the private folder's contents and permissions. Releasing the guard must remove
 * the folder and leave the config region zeroed. The failure cases check the error text and that
 * no folder is left in the temp root.
 */
#include "config_part/composite.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/files.h"
#include "config_part/config_partition.h"
#include "config_part/config_volume.h"
#include "tests/support/disk_image.h"
#include "tests/support/fake_program.h"
#include "tests/support/fat_volume.h"
#include "tests/support/loop_stick.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

using kiln::testing::gpt_image;
using kiln::testing::GptPartition;
using kiln::testing::TempDir;
namespace fs = std::filesystem;

// An unattended document with every field the summary names; it must read back byte for byte.
const std::string kDocument =
    R"({"version":1,"mode":"unattended","luks_passphrase":"correct horse",)"
    R"("admin":{"username":"ada","password_hash":"$6$salt$hash"},"hostname":"lab-7","timezone":"Europe/Oslo",)"
    R"("wifi":{"ssid":"Workshop","psk":"a wifi password"},"ssh":{"enabled":true,"authorized_key":"ssh-ed25519 AAAA ada"}})";

// An installer-like image: ISO data and an EFI system partition in a GPT.
std::string write_installer(const TempDir& dir) {
  const std::string path = dir / "installer.iso";
  // Two partitions: ISO data at sectors 2048 to 6143 and EFI at 6144 to 7167.
  std::ofstream(path, std::ios::binary) << gpt_image(
      8192, {{2048, 4096, kiln::testing::kBasicDataGuid, "ISO"}, {6144, 1024, kiln::testing::kEfiSystemGuid, "EFI"}});
  return path;
}

std::vector<std::string> folders_in(const std::string& root) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(root)) out.push_back(entry.path().filename().string());
  return out;
}

TEST(Composite, CarriesTheDocumentReadBackAndLeavesNothingWhenReleased) {
  // Tests that need to attach the FAT volume skip when loop devices are unavailable.
  if (const auto why = kiln::testing::loop_skip_reason(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  const std::string temp_root = dir / "tmp";
  fs::create_directories(temp_root);
  const std::string installer = write_installer(dir);

  auto prepared = prepare_composite(Tools::for_this_machine().value(), temp_root, installer, kDocument);

  ASSERT_TRUE(prepared) << prepared.error();
  EXPECT_EQ(prepared->summary,
            "Unattended · admin “ada” · host lab-7 · Wi-Fi “Workshop” · SSH on (key installed) · Europe/Oslo · "
            "disk passphrase set");
  const auto placed = verify_composite(prepared->path);
  ASSERT_TRUE(placed) << placed.error();
  // Read by mtools at the partition's offset, not by our reader.
  EXPECT_EQ(
      kiln::testing::get_file(prepared->path + "@@" + std::to_string(placed->first_lba * 512), "blos-install.json"),
      kDocument);
  // The partitions' data are the installer's, byte for byte.
  const auto data = [](const std::string& path) { return read_file(path)->substr(2048 * 512, 5120 * 512); };
  EXPECT_TRUE(data(installer) == data(prepared->path));
  // Only the composite holds the secrets now: the FAT image is gone.
  EXPECT_EQ(folders_in(prepared->guard->folder()), (std::vector<std::string>{"composite.img"}));
  // owner_all is the 0700 that make_private_folder requests.
  EXPECT_EQ(fs::status(prepared->guard->folder()).permissions(), fs::perms::owner_all);

  // The hard link keeps the file's blocks readable after the guard unlinks the composite, and the
  // guard zeroes the region in place before unlinking.
  const std::string kept = dir / "kept.img";  // sees what the release leaves in the composite's blocks
  fs::create_hard_link(prepared->path, kept);
  // Dropping the last owner runs ~TempGuard.
  prepared->guard.reset();

  EXPECT_TRUE(folders_in(temp_root).empty());
  const auto region = read_file(kept)->substr(placed->first_lba * 512, kConfigBytes);
  EXPECT_EQ(region.find_first_not_of('\0'), std::string::npos) << "the config partition was not zeroed";
}

TEST(Composite, AFailedPreparationLeavesNoFolderBehind) {
  if (const auto why = kiln::testing::loop_skip_reason(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  const std::string installer = write_installer(dir);
  const std::string no_gpt = dir.write("plain.iso", std::string(1 << 20, 'x'));
  const std::string attended = R"({"version":1,"mode":"attended"})";
  struct Case {
    const char* name;
    std::string image;
    std::string document;
    std::string error_start;
  };
  const Case cases[] = {
      {"an image without a partition table", no_gpt, kDocument, "this image has no GPT partition table"},
      {"an image that is not there", dir / "missing.iso", kDocument, "open " + (dir / "missing.iso") + ": "},
      {"a document that is not an unattended install", installer, attended,
       "config mode is 'attended', not unattended"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A separate temp root per case keeps each emptiness check about that case alone.
    const std::string temp_root = dir / ("tmp-" + std::string(c.name));
    fs::create_directories(temp_root);
    const auto prepared = prepare_composite(Tools::for_this_machine().value(), temp_root, c.image, c.document);
    ASSERT_FALSE(prepared);
    // A prefix only, because the missing-image message ends with the system's error text.
    EXPECT_TRUE(prepared.error().starts_with(c.error_start)) << prepared.error();
    EXPECT_TRUE(folders_in(temp_root).empty());
  }
}

TEST(Composite, NeedsItsTemporaryFolderToExist) {
  TempDir dir;
  // The layout check passes, then mkdir, which makes no parents, fails on the missing temp root.
  const auto prepared = prepare_composite(Tools{}, dir / "gone", write_installer(dir), kDocument);
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error(), "temp dir: No such file or directory");
}

TEST(Composite, AVolumeThatCannotBeMadeEndsItWithTheToolsWords) {
  TempDir dir;
  fs::create_directories(dir / "bin");
  kiln::testing::FakeProgram newfs_msdos(dir / "bin", "newfs_msdos");
  // newfs_msdos exits 1; the expected error shows its message trimmed of spaces and newline, after
  // "newfs_msdos failed: ".
  newfs_msdos.otherwise({"", 1, "  newfs_msdos: no space left\n"});
  fs::create_directories(dir / "tmp");
  const auto prepared =
      prepare_composite(Tools::with_standins(dir / "bin"), dir / "tmp", write_installer(dir), kDocument);
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error(), "newfs_msdos failed: newfs_msdos: no space left");
  // The guard already exists when the volume fails, so its end removes the folder.
  EXPECT_TRUE(folders_in(dir / "tmp").empty());
}

}  // namespace
}  // namespace kiln
