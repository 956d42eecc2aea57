/*
 * Checks read_partition_table against disk images built in memory. Each image is read through
 * table_of and flattened by describe into one line, so a whole table is compared at once. The
 * cases cover a GPT and its backup copy, GPT and MBR entries that run past the disk, MBR primaries
 * with a chain of logical partitions, disks with no table, and a read that fails.
 */
#include "standins/partition_table.h"

#include <gtest/gtest.h>

#include "tests/support/disk_image.h"

namespace kiln::standin {
namespace {

using namespace kiln::testing;

// Serves reads from the string. At or past its end a read returns an empty string; near the end it
// returns whatever bytes remain, as substr clamps the length. No read here ever fails. The lambda
// holds the image by reference, which is fine because read_partition_table returns before table_of
// does.
Result<PartitionTable> table_of(const std::string& image, unsigned sector_size = 512) {
  const ReadAt read = [&image](std::uint64_t offset, std::size_t length) -> Result<std::string> {
    if (offset >= image.size()) return std::string();
    return image.substr(offset, length);
  };
  return read_partition_table(read, image.size(), sector_size);
}

// An empty table describes as the empty string. Each partition adds " | number offset+size type
// 'name'", with offset and size in bytes.
std::string describe(const PartitionTable& table) {
  std::string text = table.scheme;
  for (const auto& p : table.partitions) {
    text += " | " + std::to_string(p.number) + " " + std::to_string(p.offset) + "+" + std::to_string(p.size) + " " +
            p.type + " '" + p.name + "'";
  }
  return text;
}

// Each entry gives a start sector and a sector count: the first becomes 2048 × 512 = 1048576 and
// 4096 × 512 = 2097152 in kGptSeen.
const std::vector<GptPartition> kGptLayout = {
    {2048, 4096, kEfiSystemGuid, "EFI system partition"},
    {6144, 2048, kLinuxDataGuid, "BLOS-CONFIG"},
    {8192, 2048, "0FC63DAF-8483-4772-8E79-3D69D8477DE5", ""},
};
// The third entry's type has no utility name, so it shows as its GUID text.
constexpr const char* kGptSeen =
    "GUID_partition_scheme | 1 1048576+2097152 EFI 'EFI system partition' | 2 3145728+1048576 Linux Filesystem "
    "'BLOS-CONFIG' | 3 4194304+1048576 0FC63DAF-8483-4772-8E79-3D69D8477DE5 ''";

TEST(PartitionTable, ReadsGptAndFallsBackToItsBackupHeader) {
  const std::string good = gpt_image(20480, kGptLayout);
  std::string damaged_primary = good;
  damaged_primary[512 + 30] ^= 1;  // header CRC no longer matches
  std::string damaged_entries = good;
  damaged_entries[2 * 512 + 40] ^= 1;  // primary entry array CRC no longer matches
  for (const auto& image : {good, damaged_primary, damaged_entries}) {
    auto table = table_of(image);
    ASSERT_TRUE(table.ok()) << table.error();
    EXPECT_EQ(describe(*table), kGptSeen);
  }

  // Both copies damaged: only the protective MBR is left to show.
  std::string both = damaged_primary;
  // (20480 − 1) × 512 is the start of the image's last sector, where the backup header is read
  // from.
  both[(20480 - 1) * 512 + 30] ^= 1;
  // The protective record spans sector 1 to the end: offset 512, size 20479 × 512 = 10485248.
  EXPECT_EQ(describe(*table_of(both)), "FDisk_partition_scheme | 1 512+10485248 0xEE ''");
}

// The second entry starts at sector 20000 and would end at 21000, past the 20480-sector disk, so
// only the first is kept.
TEST(PartitionTable, GptEntriesOutsideTheDiskAreIgnored) {
  const auto table =
      table_of(gpt_image(20480, {{2048, 2048, kBasicDataGuid, "in"}, {20000, 1000, kBasicDataGuid, "past end"}}));
  ASSERT_TRUE(table.ok());
  EXPECT_EQ(describe(*table), "GUID_partition_scheme | 1 1048576+1048576 Microsoft Basic Data 'in'");
}

// Found by fuzz/stick_tables_fuzz.cc: a protective record of 127 sectors on a
// 101-sector disk whose GPT copies are both damaged.
TEST(PartitionTable, MbrRecordsOutsideTheDiskAreIgnored) {
  std::string image = mbr_image(101, {{0xEE, 1, 127}});
  // disk_size is the image's length, 51719 bytes, while the record would end at sector 128 (65536
  // bytes). The record is dropped and the scheme is left with no partitions.
  image.resize(51719, '\0');
  EXPECT_EQ(describe(*table_of(image)), "FDisk_partition_scheme");

  // The 0x83 record ends at 16384 + 4097 = 20481, one past the disk, and the 0x07 record starts at
  // 0xFFFFFFFF; both are dropped. So is the logical 0x07 below, whose 10240 sectors from 8192 +
  // 2048 + 63 overrun the disk.
  image = mbr_image(20480, {{0x0C, 2048, 4096}, {0x83, 16384, 4097}, {0x0F, 8192, 8192}, {0x07, 0xFFFFFFFF, 2}});
  // A logical partition that runs past the end behind one that fits.
  image.replace(8192 * 512, 512, mbr_sector({{0x06, 63, 1000}, {0x05, 2048, 4096}}));
  image.replace((8192 + 2048) * 512, 512, mbr_sector({{0x07, 63, 10240}}));
  EXPECT_EQ(describe(*table_of(image)),
            "FDisk_partition_scheme | 1 1048576+2097152 Windows_FAT_32 '' | 5 4226560+512000 DOS_FAT_16 ''");
}

// Slot 2 is empty and slot 3 is the extended record, so neither is listed and the Linux partition
// keeps number 4. A logical partition is placed relative to its own EBR: partition 6 starts at
// 8192 + 2048 + 63 = 10303 sectors, 5275136 bytes.
TEST(PartitionTable, ReadsMbrPrimariesAndTheLogicalChain) {
  std::string image = mbr_image(20480, {{0x0C, 2048, 4096}, {0x00, 0, 0}, {0x0F, 8192, 8192}, {0x83, 16384, 4096}});
  // Two logical partitions: each EBR points at its partition and at the next EBR.
  image.replace(8192 * 512, 512, mbr_sector({{0x06, 63, 1000}, {0x05, 2048, 4096}}));
  image.replace((8192 + 2048) * 512, 512, mbr_sector({{0x07, 63, 2000}}));
  const auto table = table_of(image);
  ASSERT_TRUE(table.ok()) << table.error();
  EXPECT_EQ(describe(*table),
            "FDisk_partition_scheme | 1 1048576+2097152 Windows_FAT_32 '' | 4 8388608+2097152 Linux '' | "
            "5 4226560+512000 DOS_FAT_16 '' | 6 5275136+1024000 Windows_NTFS ''");

  // A chain that points back at itself ends instead of looping.
  image.replace((8192 + 2048) * 512, 512, mbr_sector({{0x07, 63, 2000}, {0x05, 0x800, 1}}));
  image.replace(8192 * 512, 512, mbr_sector({{0x06, 63, 1000}, {0x05, 2048, 4096}}));
  EXPECT_EQ(table_of(image)->partitions.size(), 4u);
}

TEST(PartitionTable, DisksWithoutATableHaveNoPartitions) {
  std::string bare_fat(512, '\0');  // a boot sector's code where records would be
  bare_fat[0] = static_cast<char>(0xEB);
  bare_fat[446] = static_cast<char>(0x3C);
  bare_fat[510] = static_cast<char>(0x55);
  bare_fat[511] = static_cast<char>(0xAA);
  bare_fat.resize(1 << 20, '\0');
  for (const std::string& image : {std::string(1 << 20, '\0'), bare_fat, std::string(512, '\0')}) {
    auto table = table_of(image);
    ASSERT_TRUE(table.ok());
    EXPECT_EQ(describe(*table), "");
  }
}

TEST(PartitionTable, AFailingReadIsAnError) {
  const ReadAt failing = [](std::uint64_t, std::size_t) -> Result<std::string> { return fail("/dev/sdz: I/O error"); };
  auto table = read_partition_table(failing, 1 << 20, 512);
  ASSERT_FALSE(table.ok());
  EXPECT_EQ(table.error(), "/dev/sdz: I/O error");
}

}  // namespace
}  // namespace kiln::standin
