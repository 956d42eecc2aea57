/*
 * Checks check_installer_layout against generated images, then against real distribution ISOs. The
 * generated images are bent through GptFile before the check. The ISO test also runs
 * prepare_composite with fake newfs_msdos and cp to show that a refusal comes before anything is
 * formatted or copied.
 */
#include "config_part/installer_layout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "config_part/composite.h"
#include "tests/support/disk_image.h"
#include "tests/support/fake_program.h"
#include "tests/support/gpt_file.h"
#include "tests/support/installer_iso.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

using kiln::testing::FakeProgram;
using kiln::testing::GptFile;
using kiln::testing::GptPartition;
using kiln::testing::IsoRecipe;
using kiln::testing::TempDir;
namespace fs = std::filesystem;

// These must match the texts in installer_layout.cc character for character, since the expected
// errors are built from them.
const std::string kInstead = "; choose Attended to flash it as it is, without install settings";
const std::string kOnlyTwo =
    ", and install settings can be added only to an installer image with two: its ISO 9660 data and its EFI system "
    "partition" +
    kInstead;

GptPartition part(std::uint64_t first, std::uint64_t sectors, const char* name) {
  return {first, sectors, kiln::testing::kBasicDataGuid, name};
}

TEST(InstallerLayout, AnswersFromThePartitionTableWhatTheImageHas) {
  struct Case {
    const char* what;
    std::string image;
    std::function<void(const GptFile&)> bend;
    std::string error;  // empty: settings can be added
  };
  const auto nothing = [](const GptFile&) {};
  std::vector<GptPartition> many;
  // Eight partitions of 8 sectors each at LBAs 64, 72, …, 120, named p0 to p7.
  for (std::uint64_t i = 0; i < 8; ++i) many.push_back(part(64 + 8 * i, 8, ("p" + std::to_string(i)).c_str()));
  const Case cases[] = {
      {"ISO 9660 data and an EFI system partition",
       kiln::testing::gpt_image(4096, {part(64, 1000, "ISO9660"), {2048, 1024, kiln::testing::kEfiSystemGuid, "ESP"}}),
       nothing, ""},
      {"the EFI system partition inside the ISO 9660 one",
       kiln::testing::gpt_image(4096, {part(64, 3000, "ISOHybrid"), part(236, 1024, "ISOHybrid1")}), nothing, ""},
      {"a gap partition too",
       kiln::testing::gpt_image(4096, {part(64, 1000, "ISO9660"), part(1064, 1024, "Appended2"), part(2088, 600, "Gap1")}),
       nothing, "this image has 3 partitions (ISO9660, Appended2, Gap1)" + kOnlyTwo},
      {"one partition", kiln::testing::gpt_image(4096, {part(64, 1000, "ISO9660")}), nothing,
       "this image has 1 partition (ISO9660)" + kOnlyTwo},
      {"no partition", kiln::testing::gpt_image(4096, {}), nothing, "this image has 0 partitions" + kOnlyTwo},
      {"many partitions, one with a control character in its name",
       kiln::testing::gpt_image(4096, many),
       [](const GptFile& f) {
         // Offset 58 is the second name unit of entry 0; writing '\n' over 2 bytes makes that unit
         // 0x000A, so "p0" is shown as "p?".
         f.set(f.entry(1, 0) + 56 + 2, '\n', 2);
         f.reseal(1);
       },
       "this image has 8 partitions (p?, p1, p2, p3, p4, p5, …)" + kOnlyTwo},
      {"an MBR partition table only", kiln::testing::mbr_image(4096, {{0x83, 64, 1000}, {0xEF, 1064, 1024}}), nothing,
       "this image has no GPT partition table, and install settings are added as a GPT partition" + kInstead},
      {"a damaged GPT", kiln::testing::gpt_image(4096, {part(64, 1000, "ISO9660"), part(2048, 1024, "ESP")}),
       [](const GptFile& f) { f.set(512 + 60, 0x5A, 1); },
       "this image's GPT partition table cannot be used (GPT header CRC mismatch at LBA 1)" + kInstead},
      {"no room behind the partitions",
       kiln::testing::gpt_image(4096, {part(64, 1000, "ISO9660"), part(2048, 1024, "ESP")}),
       [](const GptFile& f) {
         // Offset 32 is the backup LBA; at 4062 it lies inside the usable area, which the fit
         // check reports.
         f.set(512 + 32, 4062, 8);
         f.reseal_header(1);
       },
       "this image's partition table cannot take the install settings partition (old backup GPT overlaps the usable "
       "area)" +
           kInstead},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string image = dir.write("image.iso", c.image);
    c.bend(GptFile(image));
    const Status checked = check_installer_layout(image);
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << checked.error();
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), c.error);
    }
  }
  // An open failure carries only the errno text, without the Attended hint.
  EXPECT_EQ(check_installer_layout("/nonexistent/image.iso").error(),
            "open /nonexistent/image.iso: No such file or directory");
}

struct DistributionIso {
  IsoRecipe recipe;
  const char* name;
  std::string error;  // empty: settings can be added
};

const DistributionIso kDistributionIsos[] = {
    {IsoRecipe::kAppendedEsp, "xorriso with the ESP appended and no padding", ""},
    {IsoRecipe::kEspInsideIso, "xorriso -isohybrid-gpt-basdat -partition_offset 16", ""},
    {IsoRecipe::kUbuntu, "Ubuntu's", "this image has 3 partitions (ISO9660, Appended2, Gap1)" + kOnlyTwo},
    {IsoRecipe::kLorax, "Fedora lorax's", "this image has 3 partitions (ISO9660, Appended2, Gap1)" + kOnlyTwo},
    {IsoRecipe::kGrubMkrescue, "grub-mkrescue's",
     "this image has 4 partitions (Gap0, EFI boot partition, HFSPLUS, Gap1)" + kOnlyTwo},
};

// GTEST_SKIP inside a helper ends only the helper, so the caller checks IsSkipped. The whole test
// is skipped if any recipe lacks a tool.
void skip_without_iso_tools() {
  for (const auto& iso : kDistributionIsos) {
    if (const auto missing = kiln::testing::missing_iso_tools(iso.recipe); !missing.empty()) {
      GTEST_SKIP() << missing.front() << " is not installed: " << iso.name << " ISO cannot be built";
    }
  }
}

// Refused at once, before the private folder, the FAT volume or the copy:
// the fakes for newfs_msdos and cp would record a call.
TEST(InstallerLayout, DistributionIsosAreAnsweredBeforeAnythingIsCopied) {
  skip_without_iso_tools();
  if (IsSkipped()) return;
  for (const auto& iso : kDistributionIsos) {
    SCOPED_TRACE(iso.name);
    TempDir dir;
    const std::string image = kiln::testing::build_installer_iso(iso.recipe, dir.path());
    const Status checked = check_installer_layout(image);
    if (iso.error.empty()) {
      EXPECT_TRUE(checked) << checked.error();
      continue;
    }
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), iso.error);

    // After the refusal, the full preparation path must give the same error, never call the fake
    // newfs_msdos or cp, and leave tmp empty.
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "tmp");
    FakeProgram newfs_msdos(dir / "bin", "newfs_msdos");
    FakeProgram cp(dir / "bin", "cp");
    Tools tools = Tools::with_standins(dir / "bin");
    tools.cp = cp.path();
    const auto prepared = prepare_composite(tools, dir / "tmp", image, R"({"mode":"unattended"})");
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error(), iso.error);
    EXPECT_TRUE(newfs_msdos.calls().empty());
    EXPECT_TRUE(cp.calls().empty());
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
  }
}

}  // namespace
}  // namespace kiln
