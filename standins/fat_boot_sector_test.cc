/*
 * Checks read_fat_boot_sector against boot sectors that mkfs.fat writes for each FAT kind, and
 * against copies altered so that each fails one check.
 */
#include "standins/fat_boot_sector.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "platform/process.h"
#include "tests/support/temp_dir.h"

namespace kiln::standin {
namespace {

using kiln::testing::TempDir;

// The boot sector mkfs.fat writes for a volume of `megabytes` with these options.
std::string formatted(const TempDir& dir, int megabytes, std::vector<std::string> options) {
  const std::string image = dir / ("fat-" + std::to_string(megabytes) + ".img");
  std::vector<std::string> argv = {"/usr/sbin/mkfs.fat", "-C"};
  argv.insert(argv.end(), options.begin(), options.end());
  // mkfs.fat -C creates the image and takes its size in 1024-byte blocks, so 4 MB is 4096 blocks.
  // Two cases share the 64 MB file name, so any earlier image is removed first.
  argv.insert(argv.end(), {image, std::to_string(megabytes * 1024)});
  ::unlink(image.c_str());
  auto made = run(argv);
  if (!made || !made->status.success()) throw std::runtime_error("mkfs.fat failed");
  return read_file(image)->substr(0, 512);
}

TEST(FatBootSector, KindComesFromTheClusterCountAndTheLabelFromTheBootRecord) {
  TempDir dir;
  struct Case {
    int megabytes;
    std::vector<std::string> options;
    const char* kind;
    const char* label;
  };
  // The sizes and -F options give one case per kind. The last case passes no -n, so the expected
  // label is the default "NO NAME".
  const Case cases[] = {
      {4, {"-n", "KILNTEST"}, "FAT12", "KILNTEST"},
      {40, {"-F", "16", "-n", "BOOT"}, "FAT16", "BOOT"},
      {64, {"-F", "32", "-n", "BLOS-CONFIG"}, "FAT32", "BLOS-CONFIG"},
      {64, {"-F", "32"}, "FAT32", "NO NAME"},
  };
  for (const auto& c : cases) {
    const auto volume = read_fat_boot_sector(formatted(dir, c.megabytes, c.options));
    ASSERT_TRUE(volume.has_value()) << c.kind;
    EXPECT_EQ(volume->kind, c.kind);
    EXPECT_EQ(volume->label, c.label);
  }
}

TEST(FatBootSector, OtherSectorsAreNotFat) {
  TempDir dir;
  const std::string fat = formatted(dir, 4, {});
  std::string no_signature = fat;
  no_signature[510] = 0;
  std::string zero_sector_size = fat;
  zero_sector_size[11] = zero_sector_size[12] = 0;
  std::string odd_cluster = fat;
  odd_cluster[13] = 3;
  std::string mbr(512, '\0');
  mbr[510] = static_cast<char>(0x55);
  mbr[511] = static_cast<char>(0xAA);
  // Each sector fails one check: the byte at 510 is cleared, bytes per sector is 0, sectors per
  // cluster is 3 (not a power of two), an MBR-like sector whose first byte is no jump, and a
  // sector one byte short of 512.
  for (const auto& sector : {no_signature, zero_sector_size, odd_cluster, mbr, fat.substr(0, 511)}) {
    EXPECT_FALSE(read_fat_boot_sector(sector).has_value());
  }
}

}  // namespace
}  // namespace kiln::standin
