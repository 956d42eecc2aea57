/*
 * Tests the surgery that appends the config partition to a GPT image, its read-only fitness check
 * and the verifier of the finished composite, using small images written into temporary folders.
 * Each test builds an image, may bend header or entry bytes through GptFile and reseal the CRCs,
 * runs add_config_partition, and then compares the bytes that may change against the original
 * while requiring every other byte to stay identical. Refusals are checked for their exact message
 * and for a byte-identical file afterwards. One FAT volume is built once and shared by every test,
 * and the verify suite bends per-case copies of one shared composite. Checks that need sgdisk,
 * xorriso or mkfs.fat are skipped when the tool cannot be executed.
 */
#include "config_part/config_partition.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <optional>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "config_part/clone_image.h"
#include "config_part/gpt.h"
#include "platform/process.h"
#include "tests/support/disk_image.h"
#include "tests/support/gpt_file.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

using testing::GptFile;
using testing::GptPartition;
using testing::TempDir;

// Fixed tool paths; each test that uses one probes it with access(X_OK) and skips instead of
// failing when it is absent.
constexpr const char* kSgdisk = "/usr/sbin/sgdisk";
constexpr const char* kXorriso = "/usr/bin/xorriso";
constexpr const char* kMkfsFat = "/usr/sbin/mkfs.fat";
// On-disk bytes of the Linux filesystem data type GUID.
const std::string kLinuxData("\xAF\x3D\xC6\x0F\x83\x84\x72\x47\x8E\x79\x3D\x69\xD8\x47\x7D\xE4", 16);

// Reads `width` bytes at `at` as a little-endian integer, walking from the highest byte down so
// each step shifts the value up; for example, bytes 00 10 at width 2 give 0x1000, which is 4096.
std::uint64_t le(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

// Packs all six placement fields into a tuple so a single EXPECT_EQ compares them together and
// prints every field on a mismatch.
auto fields(const ConfigPlacement& p) {
  return std::make_tuple(p.first_lba, p.sector_count, p.backup_entries_lba, p.backup_header_lba, p.total_sectors,
                         p.slot);
}

// The FAT volume image: every sector tells its number, so a copy to the
// wrong place or a short copy shows.
const std::string& fat_bytes() {
  // Built lazily on first use and kept for the whole run, so the 64 MiB buffer is filled only
  // once.
  static const std::string bytes = [] {
    std::string fat(kConfigBytes, '\0');
    for (std::uint64_t sector = 0; sector < kConfigSectors; ++sector) {
      // Background pattern that differs per byte and per sector; for example, sector 5, byte 3
      // gives (155 + 3) & 0xFF, which is 158.
      for (std::size_t i = 0; i < 512; ++i) fat[sector * 512 + i] = static_cast<char>((sector * 31 + i) & 0xFF);
      // Overwrites the sector's first 8 bytes with its own number in little-endian order, so a
      // copy shifted by even one sector fails the comparison.
      for (std::size_t i = 0; i < 8; ++i) fat[sector * 512 + i] = static_cast<char>((sector >> (8 * i)) & 0xFF);
    }
    return fat;
  }();
  return bytes;
}

// Both statics outlive every test, so the FAT file is written once and stays on disk for all the
// add_config_partition calls.
const std::string& fat_path() {
  static const TempDir dir;
  static const std::string path = dir.write("blos-config.fat", fat_bytes());
  return path;
}

// Matches the installer's layout in a 4096-sector image: the ISO9660 data from LBA 64 and the ESP
// at LBAs 2048–3071, both inside the usable area.
const std::vector<GptPartition> kIsoAndEsp = {{64, 1000, testing::kBasicDataGuid, "ISO9660"},
                                              {2048, 1024, testing::kEfiSystemGuid, "ESP"}};

// "No problems found" from `sgdisk -v`, or what it said instead.
std::string sgdisk_verdict(const std::string& path) {
  // A failure to start sgdisk is returned as text, so the EXPECT_EQ on the verdict shows why the
  // check failed.
  auto checked = run({kSgdisk, "-v", path});
  if (!checked) return "sgdisk did not start: " + checked.error();
  if (checked->out.find("No problems found") != std::string::npos) return "No problems found";
  return checked->out;
}

// Everything a finished composite must show, against the image it was made from.
void expect_composite(const std::string& path, const std::string& original, const ConfigPlacement& placement) {
  const GptFile file(path);
  const std::uint64_t bh = placement.backup_header_lba;
  const std::uint64_t start = placement.first_lba;
  // The backup entry array must start right after the config partition, and the image must end
  // with the backup header.
  EXPECT_EQ(placement.sector_count, kConfigSectors);
  EXPECT_EQ(placement.backup_entries_lba, start + kConfigSectors);
  EXPECT_EQ(placement.total_sectors, bh + 1);
  EXPECT_EQ(file.size(), placement.total_sectors * 512);
  // Compared with EXPECT_TRUE rather than EXPECT_EQ so that a mismatch does not print two 64 MiB
  // strings.
  EXPECT_TRUE(file.read(start * 512, kConfigBytes) == fat_bytes()) << "the FAT image is not at LBA " << start;

  // The original primary header (LBA 1, 92 bytes) is the reference for every field that must keep
  // its value.
  const std::string old_header = original.substr(512, 92);
  const std::uint64_t first_usable = le(old_header, 40, 8);
  const std::uint64_t last_usable = le(old_header, 48, 8);
  // Every sector from the first to the last usable LBA must be byte-identical, so no existing
  // partition's data may move.
  EXPECT_TRUE(file.read(first_usable * 512, (last_usable + 1 - first_usable) * 512) ==
              original.substr(first_usable * 512, (last_usable + 1 - first_usable) * 512))
      << "the usable area changed";
  // From the sector after the old last usable LBA up to the config start lies the old backup array
  // and header plus any alignment gap, and all of it must be zero.
  const std::string cleared = file.read((last_usable + 1) * 512, (start - last_usable - 1) * 512);
  EXPECT_EQ(std::count(cleared.begin(), cleared.end(), '\0'), static_cast<std::ptrdiff_t>(cleared.size()))
      << "the old backup GPT or the gap is not all zeros";

  // Primary header: only the backup LBA, the last usable LBA and the CRCs change.
  std::string header = file.read(512, 92);
  // The primary header's alternate LBA now names the new backup header, and its last usable LBA
  // ends with the config partition.
  EXPECT_EQ(le(header, 32, 8), bh);
  EXPECT_EQ(le(header, 48, 8), start + kConfigSectors - 1);
  // Offsets 16 and 88 are the 4-byte header and entry-array CRCs, and 32 and 48 are the 8-byte
  // LBAs checked above; putting the old values back at these four places and then comparing the
  // whole header proves nothing else changed.
  for (const std::size_t at : {16, 32, 48, 88}) {
    const std::size_t width = at == 16 || at == 88 ? 4 : 8;
    header.replace(at, width, old_header.substr(at, width));
  }
  EXPECT_EQ(header, old_header);

  // Offsets 72, 80 and 84 are the entry-array LBA, the entry count and the entry size; the array
  // is read where it always was, because the primary array does not move.
  const std::uint64_t entry_size = le(old_header, 84, 4);
  const std::uint64_t array_bytes = le(old_header, 80, 4) * entry_size;
  const std::uint64_t old_array_at = le(old_header, 72, 8) * 512;
  const std::string entries = file.read(old_array_at, array_bytes);
  std::string old_entries = original.substr(old_array_at, array_bytes);
  const std::string entry = entries.substr(placement.slot * entry_size, entry_size);
  // The slot the surgery chose must have been all zeros beforehand, which means it held no
  // partition.
  EXPECT_TRUE(std::all_of(old_entries.begin() + placement.slot * entry_size,
                          old_entries.begin() + (placement.slot + 1) * entry_size, [](char c) { return c == 0; }))
      << "slot " << placement.slot << " was not empty";
  // Splicing the new entry into the old array and comparing the whole array proves that every
  // other entry is unchanged.
  old_entries.replace(placement.slot * entry_size, entry_size, entry);
  EXPECT_TRUE(entries == old_entries) << "another entry changed";
  EXPECT_EQ(entry.substr(0, 16), kLinuxData);
  // On disk, byte 7 of the unique GUID carries the version in its high nibble and byte 8 carries
  // the variant in its top two bits, so these checks require a random (version 4, RFC 4122
  // variant) GUID.
  EXPECT_EQ(static_cast<std::uint8_t>(entry[16 + 7]) >> 4, 4);
  EXPECT_EQ(static_cast<std::uint8_t>(entry[16 + 8]) >> 6, 2);
  // The first and last LBAs are inclusive, so 131072 sectors end at start + 131071, and the
  // attribute flags must be zero.
  EXPECT_EQ(le(entry, 32, 8), start);
  EXPECT_EQ(le(entry, 40, 8), start + kConfigSectors - 1);
  EXPECT_EQ(le(entry, 48, 8), 0u);
  // The name is UTF-16LE: 11 characters take 22 bytes, and the remaining 50 bytes of the 72-byte
  // field are zero.
  EXPECT_EQ(entry.substr(56, 72), std::string("B\0L\0O\0S\0-\0C\0O\0N\0F\0I\0G\0", 22) + std::string(50, '\0'));

  // Backup: the same array, and a header pointing back at the primary.
  EXPECT_TRUE(file.read(placement.backup_entries_lba * 512, array_bytes) == entries);
  const std::string backup = file.read(bh * 512, 512);
  EXPECT_EQ(backup.substr(0, 8), "EFI PART");
  // The backup header names itself at offset 24 and the primary (LBA 1) as its alternate at 32,
  // which is the reverse of the primary header.
  EXPECT_EQ(le(backup, 24, 8), bh);
  EXPECT_EQ(le(backup, 32, 8), 1u);
  EXPECT_EQ(le(backup, 40, 8), first_usable);
  EXPECT_EQ(le(backup, 48, 8), start + kConfigSectors - 1);
  EXPECT_EQ(le(backup, 72, 8), placement.backup_entries_lba);
  EXPECT_EQ(backup.substr(56, 16), old_header.substr(56, 16)) << "disk GUID";
  // Everything past the 92-byte header up to the end of the sector must be zero.
  EXPECT_EQ(backup.substr(92), std::string(420, '\0'));

  const std::string mbr = file.read(0, 512);
  // Offset 12 of the first MBR record is its sector count; a protective record that starts at LBA
  // 1 covers up to the backup header, bh sectors in total, capped at the 32-bit maximum.
  EXPECT_EQ(le(mbr, 446 + 12, 4), std::min<std::uint64_t>(bh, 0xFFFFFFFF));
}

// A layout to be placed, together with the exact placement it must produce.
struct PlacementCase {
  const char* name;
  // Writes the installer image into the folder and returns its path.
  std::function<std::string(const TempDir&)> make;
  // For a 128 × 128-byte table the backup array is 32 sectors, so the backup header lies at
  // first_lba + 131104 and the image is first_lba + 131105 sectors long.
  ConfigPlacement expected;
  // Drives the expected verify_composite result, which only accepts a composite with three
  // partitions in all.
  std::size_t partitions = 2;  // before the config partition; the installer image has two
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const PlacementCase& c, std::ostream* out) { *out << c.name; }

std::string plain_image(const TempDir& dir) { return dir.write("image.iso", testing::gpt_image(4096, kIsoAndEsp)); }

// Changes only the primary header's alternate LBA (offset 32) and recomputes that header's CRC, so
// the image still reads as valid with its backup recorded somewhere else.
std::string with_backup_lba(const TempDir& dir, std::uint64_t lba) {
  const GptFile file(plain_image(dir));
  file.set(512 + 32, lba, 8);
  file.reseal_header(1);
  return dir / "image.iso";
}

// `count` partitions of 8 sectors each, packed from LBA 64; 127 of them reach LBA 1079, well
// inside the usable area.
std::string numbered_partitions(const TempDir& dir, int count) {
  std::vector<GptPartition> partitions;
  for (int i = 0; i < count; ++i) {
    partitions.push_back({64 + 8 * static_cast<std::uint64_t>(i), 8, testing::kBasicDataGuid, "p" + std::to_string(i)});
  }
  return dir.write("image.iso", testing::gpt_image(4096, partitions));
}

class ConfigPartitionPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(ConfigPartitionPlacement, PlacesTheConfigPartitionAndABackupBehindIt) {
  TempDir dir;
  const std::string image = GetParam().make(dir);
  const std::string original = GptFile(image).bytes();

  auto placed = add_config_partition(image, fat_path());

  ASSERT_TRUE(placed) << placed.error();
  EXPECT_EQ(fields(*placed), fields(GetParam().expected));
  expect_composite(image, original, *placed);
  auto verified = verify_composite(image);
  // With more than two partitions before the surgery, the composite is valid as a GPT but not as a
  // three-partition installer composite, so verify must name the total count.
  if (GetParam().partitions == 2) {
    ASSERT_TRUE(verified) << verified.error();
    EXPECT_EQ(fields(*verified), fields(*placed));
  } else {
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error(),
              "expected 3 partitions (ISO9660, ESP, config), found " + std::to_string(GetParam().partitions + 1));
  }
  // Skipped only after every in-process check has run, so a machine without sgdisk still tests the
  // layout.
  if (::access(kSgdisk, X_OK) != 0)
    GTEST_SKIP() << "sgdisk (gdisk) is not installed: the composite was not checked with it";
  EXPECT_EQ(sgdisk_verdict(image), "No problems found");
}

// 128 entries of 128 bytes: the backup array is 32 sectors.
INSTANTIATE_TEST_SUITE_P(
    ConfigPartitionLayouts, ConfigPartitionPlacement,
    ::testing::Values(PlacementCase{"AlignedImageWithItsBackupInTheLastSector",
                                    plain_image,
                                    {4096, kConfigSectors, 4096 + 131072, 4096 + 131104, 4096 + 131105, 2}},
                      PlacementCase{"PartialLastSectorCountsAsASector",
                                    [](const TempDir& dir) {
                                      // 100 bytes beyond 4096 full sectors make the image 4097
                                      // sectors long; the start is then rounded up to the next
                                      // multiple of 2048, which is 6144.
                                      return dir.write("image.iso",
                                                       testing::gpt_image(4096, kIsoAndEsp) + std::string(100, 'z'));
                                    },
                                    {6144, kConfigSectors, 6144 + 131072, 6144 + 131104, 6144 + 131105, 2}},
                      PlacementCase{"BackupLbaBeyondTheEndOfTheFile",
                                    [](const TempDir& dir) { return with_backup_lba(dir, 5000); },
                                    {6144, kConfigSectors, 6144 + 131072, 6144 + 131104, 6144 + 131105, 2}},
                      PlacementCase{"AnAlignedOldEndStays",
                                    [](const TempDir& dir) { return with_backup_lba(dir, 6143); },
                                    {6144, kConfigSectors, 6144 + 131072, 6144 + 131104, 6144 + 131105, 2}},
                      PlacementCase{"OnlyTheLastSlotEmpty",
                                    [](const TempDir& dir) { return numbered_partitions(dir, 127); },
                                    {4096, kConfigSectors, 4096 + 131072, 4096 + 131104, 4096 + 131105, 127},
                                    127},
                      PlacementCase{"FirstEmptySlotBetweenPartitions",
                                    [](const TempDir& dir) {
                                      // Three partitions, then slot 1 is zeroed in the primary
                                      // (LBA 1) and backup (LBA 4095) arrays and both CRCs are
                                      // resealed, so the first empty slot lies between two used
                                      // ones.
                                      const GptFile file(numbered_partitions(dir, 3));
                                      for (const std::uint64_t lba : {std::uint64_t{1}, std::uint64_t{4095}}) {
                                        file.write(file.entry(lba, 1), std::string(128, '\0'));
                                        file.reseal(lba);
                                      }
                                      return dir / "image.iso";
                                    },
                                    {4096, kConfigSectors, 4096 + 131072, 4096 + 131104, 4096 + 131105, 1}}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

// Expected 135200 is the backup header LBA of the aligned case, 4096 + 131104.
TEST(ConfigPartitionMbr, GrowsProtectiveRecordsAndKeepsTheOthers) {
  TempDir dir;
  const std::string image = plain_image(dir);
  // Records 0 and 3 at bytes 446 and 494 are both protective (0xEE); record 1 is a FAT32 record
  // that must keep its values.
  std::string mbr = testing::mbr_sector({{0xEE, 1, 4095}, {0x0C, 2048, 1024}, {0x00, 0, 0}, {0xEE, 1, 4095}});
  // Nonzero boot code, so a surgery that rewrote the whole sector would be caught.
  for (std::size_t i = 0; i < 440; ++i) mbr[i] = static_cast<char>(i * 13);  // boot code
  const GptFile file(image);
  file.write(0, mbr);

  auto placed = add_config_partition(image, fat_path());

  ASSERT_TRUE(placed) << placed.error();
  const std::string after = file.read(0, 512);
  EXPECT_EQ(le(after, 446 + 12, 4), 135200u);
  EXPECT_EQ(le(after, 494 + 12, 4), 135200u);
  std::string rest = after;
  rest.replace(446 + 12, 4, mbr.substr(446 + 12, 4));
  rest.replace(494 + 12, 4, mbr.substr(494 + 12, 4));
  // After the two size fields are put back, the sector must equal the original, boot code and
  // signature included.
  EXPECT_EQ(rest, mbr) << "only the sizes of the 0xEE records may change";
}

// A hybrid MBR without a protective record is what systems read in place of
// the GPT: the config partition gets the first free record, or the image is
// refused before anything is written when none is free.
TEST(ConfigPartitionMbr, AHybridWithoutAProtectiveRecordGetsOneForTheSettings) {
  TempDir dir;
  const std::string image = plain_image(dir);
  // No 0xEE record; the third record, at byte 478, is the one expected to take the config
  // partition, while record 0 keeps its start and size even though its type is 0x00.
  const std::string mbr = testing::mbr_sector({{0x00, 64, 4000}, {0xEF, 200, 100}, {0x00, 0, 0}, {0x00, 0, 0}});
  const GptFile file(image);
  file.write(0, mbr);

  auto placed = add_config_partition(image, fat_path());

  ASSERT_TRUE(placed) << placed.error();
  const std::string after = file.read(0, 512);
  // Each 16-byte record holds its type at +4, its start LBA at +8 and its sector count at +12.
  EXPECT_EQ(static_cast<std::uint8_t>(after[478 + 4]), 0x0Cu) << "FAT32, reached by LBA";
  EXPECT_EQ(le(after, 478 + 8, 4), placed->first_lba);
  EXPECT_EQ(le(after, 478 + 12, 4), kConfigSectors);
  std::string rest = after;
  rest.replace(478, 16, mbr.substr(478, 16));
  EXPECT_EQ(rest, mbr) << "only the free record changed";

  const std::string full = plain_image(dir);
  // All four records are in use, so no record is left for the config partition.
  const std::string four = testing::mbr_sector({{0x00, 64, 4000}, {0xEF, 200, 100}, {0x83, 300, 8}, {0x83, 308, 8}});
  GptFile(full).write(0, four);
  // Taken before the attempt so the refusal can be proved to write nothing.
  const std::string before = GptFile(full).bytes();
  auto refused = add_config_partition(full, fat_path());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "the image's MBR names four partitions and no GPT, so no record is left to show the install settings "
            "partition to the installer");
  EXPECT_TRUE(GptFile(full).bytes() == before) << "the image changed";
}

TEST(ConfigPartitionMbr, ProtectiveSizeStopsAtThirtyTwoBits) {
  TempDir dir;
  // The old backup sits at LBA 2^32, so its end, 2^32 + 1, rounds up to 2^32 + 2048, which is
  // already a multiple of 2048, and the backup header then lies past the 32-bit range of an MBR
  // record.
  constexpr std::uint64_t kBackup = std::uint64_t{1} << 32;
  constexpr std::uint64_t kStart = kBackup + 2048;
  {
    // Probes with ftruncate whether the folder's file system accepts a sparse file of the final
    // composite's size, and removes the probe before deciding.
    const int probe = ::open((dir / "probe").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const bool fits = ::ftruncate(probe, static_cast<off_t>((kStart + kConfigSectors + 64) * 512)) == 0;
    ::close(probe);
    ::unlink((dir / "probe").c_str());
    if (!fits) GTEST_SKIP() << "the test folder's file system cannot hold a sparse 2 TiB file";
  }
  const std::string image = with_backup_lba(dir, kBackup);

  auto placed = add_config_partition(image, fat_path());

  ASSERT_TRUE(placed) << placed.error();
  EXPECT_EQ(fields(*placed), fields({kStart, kConfigSectors, kStart + 131072, kStart + 131104, kStart + 131105, 2}));
  // bh does not fit in 32 bits, so the protective record's size is held at 0xFFFFFFFF.
  EXPECT_EQ(GptFile(image).get(446 + 12, 4), 0xFFFFFFFFu);
  auto verified = verify_composite(image);
  ASSERT_TRUE(verified) << verified.error();
  EXPECT_EQ(fields(*verified), fields(*placed));
  if (::access(kSgdisk, X_OK) != 0)
    GTEST_SKIP() << "sgdisk (gdisk) is not installed: the composite was not checked with it";
  EXPECT_EQ(sgdisk_verdict(image), "No problems found");
}

// A failure part-way through the writes must still be able to scrub the
// region the settings went to: it is known before any of it is written.
TEST(ConfigPartitionSurgery, TellsWhereTheSettingsGoBeforeWritingAnyOfThem) {
  TempDir dir;
  const std::string image = plain_image(dir);
  const std::string original = GptFile(image).bytes();
  std::optional<std::uint64_t> told;
  bool unchanged_when_told = false;
  // The callback records the LBA it is given and takes a snapshot comparison at that moment, so it
  // can show that nothing had been written yet.
  auto placed = add_config_partition(image, fat_path(), [&](std::uint64_t first_lba) {
    told = first_lba;
    unchanged_when_told = GptFile(image).bytes() == original;
  });
  ASSERT_TRUE(placed) << placed.error();
  EXPECT_EQ(told, placed->first_lba);
  EXPECT_TRUE(unchanged_when_told);

  // A refused image tells nothing.
  told.reset();
  // The image now already carries a config partition, so this run is refused and the callback must
  // never fire.
  EXPECT_FALSE(add_config_partition(image, fat_path(), [&](std::uint64_t first_lba) { told = first_lba; }));
  EXPECT_EQ(told, std::nullopt);
}

TEST(ConfigPartitionSurgery, ASecondRunIsRefusedBeforeAnyWrite) {
  TempDir dir;
  const std::string image = plain_image(dir);
  auto first = add_config_partition(image, fat_path());
  ASSERT_TRUE(first) << first.error();
  const std::string composite = GptFile(image).bytes();

  auto second = add_config_partition(image, fat_path());

  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "image already has an BLOS-CONFIG partition");
  EXPECT_TRUE(GptFile(image).bytes() == composite) << "the composite changed";
}

// A refused layout: `bend` damages the freshly written image, and `message` is the error that
// check_config_partition_fits and add_config_partition must both return.
struct BadImage {
  const char* what;
  std::vector<GptPartition> partitions;
  std::function<void(const GptFile&)> bend;
  std::string message;
};

TEST(ConfigPartitionSurgery, RefusesBadImagesAndLeavesThemAsTheyWere) {
  const auto nothing = [](const GptFile&) {};
  // Writes one primary-header field and then recomputes the header CRC, so the refusal comes from
  // the field's value and not from a CRC mismatch.
  const auto header_field = [](std::size_t at, std::uint64_t value, std::size_t width) {
    return [=](const GptFile& f) {
      f.set(512 + at, value, width);
      f.reseal_header(1);
    };
  };
  std::vector<GptPartition> full;
  // 128 partitions of 8 sectors fill every slot of a 128-entry table.
  for (std::uint64_t i = 0; i < 128; ++i) full.push_back({64 + 8 * i, 8, testing::kBasicDataGuid, "p"});
  const std::vector<BadImage> cases = {
      {"no MBR signature", kIsoAndEsp, [](const GptFile& f) { f.write(510, std::string("\x55\x00", 2)); },
       "image has no MBR signature"},
      {"no GPT", kIsoAndEsp, [](const GptFile& f) { f.write(512, std::string(8, '\0')); }, "no GPT header at LBA 1"},
      {"odd header size", kIsoAndEsp, header_field(12, 600, 4), "odd GPT header size 600"},
      {"header CRC", kIsoAndEsp, [](const GptFile& f) { f.set(512 + 60, 0x5A, 1); },
       "GPT header CRC mismatch at LBA 1"},
      {"entry count out of range", kIsoAndEsp, header_field(80, 100000, 4), "unsupported GPT entry table"},
      {"entry size out of range", kIsoAndEsp, header_field(84, 1 << 20, 4), "unsupported GPT entry table"},
      {"entry array CRC", kIsoAndEsp, [](const GptFile& f) { f.set(f.entry(1, 1) + 56, 'e', 1); },
       "GPT entry-array CRC mismatch (header at LBA 1)"},
      {"entry array past the end", kIsoAndEsp, header_field(72, 4090, 8), "read LBA 4090: the image ends before it"},
      {"already has a config partition",
       {{64, 1000, testing::kBasicDataGuid, "BLOS-CONFIG"}},
       nothing,
       "image already has an BLOS-CONFIG partition"},
      {"a partition past the last usable LBA",
       {{64, 1000, testing::kBasicDataGuid, "ISO9660"}, {3000, 1064, testing::kEfiSystemGuid, "ESP"}},
       nothing,
       "existing partition outside the GPT usable range"},
      {"a partition before the first usable LBA",
       {{33, 100, testing::kBasicDataGuid, "ISO9660"}},
       nothing,
       "existing partition outside the GPT usable range"},
      {"a partition far past the end of the disk",
       {{64, 1000, testing::kBasicDataGuid, "ISO9660"}, {1ull << 40, 8, testing::kEfiSystemGuid, "ESP"}},
       nothing,
       "existing partition outside the GPT usable range"},
      {"a partition that ends before it starts",
       {{100, 0, testing::kBasicDataGuid, "ISO9660"}},
       nothing,
       "existing partition ends before it starts"},
      {"no empty entry", full, nothing, "GPT entry table is full"},
      {"old backup inside the usable area", kIsoAndEsp, header_field(32, 4062, 8),
       "old backup GPT overlaps the usable area"},
      {"old backup LBA too large to place anything after", kIsoAndEsp, header_field(32, ~std::uint64_t{0}, 8),
       "old backup GPT LBA 18446744073709551615 is out of range"},
      // One entry, read from the protective MBR's zero boot code: an empty
      // slot, so every other check passes, and the surgery would write its
      // entry array over the MBR sector.
      {"entry array at LBA 0", kIsoAndEsp,
       [](const GptFile& f) {
         // Moves the entry array to LBA 0 with a single entry and reseals the CRCs.
         f.set(512 + 72, 0, 8);
         // A count of 1 makes the array a single 128-byte entry, read from the zero boot code at
         // the start of the MBR.
         f.set(512 + 80, 1, 4);
         // Resealing LBA 1 refreshes both the entry-array CRC and the header CRC, so only the
         // overlap check is left to refuse the image.
         f.reseal(1);
       },
       "GPT entry array overlaps the header or the usable area"},
      {"entry array running into the usable area", kIsoAndEsp,
       [](const GptFile& f) {
         // A 32-sector array starting at LBA 3 runs through LBA 34, the first usable LBA.
         f.set(512 + 72, 3, 8);
         f.reseal(1);
       },
       "GPT entry array overlaps the header or the usable area"},
  };
  // Each case gets a fresh folder and image, so a case that wrongly wrote to its image cannot
  // affect the next one.
  for (const auto& c : cases) {
    TempDir dir;
    const std::string image = dir.write("image.iso", testing::gpt_image(4096, c.partitions));
    c.bend(GptFile(image));
    const std::string before = GptFile(image).bytes();

    // Both entry points run on the same bent image, so the fitness check and the surgery are held
    // to the same messages.
    const Status fits = check_config_partition_fits(image);
    auto placed = add_config_partition(image, fat_path());

    ASSERT_FALSE(fits) << c.what;
    EXPECT_EQ(fits.error(), c.message) << c.what;
    ASSERT_FALSE(placed) << c.what;
    EXPECT_EQ(placed.error(), c.message) << c.what;
    EXPECT_TRUE(GptFile(image).bytes() == before) << c.what << ": the image changed";
  }
}

// Hybrid ISOs often describe their EFI partition inside the ISO 9660 one;
// the config partition goes after both and neither is rewritten.
TEST(ConfigPartitionSurgery, ExistingPartitionsMayOverlapEachOther) {
  // The first pair has the second partition lying inside the first (64–3063 holds 236–1259), and
  // the second pair is two identical ESP entries.
  const std::vector<GptPartition> cases[] = {
      {{64, 3000, testing::kBasicDataGuid, "ISOHybrid"}, {236, 1024, testing::kBasicDataGuid, "ISOHybrid1"}},
      {{2048, 1024, testing::kEfiSystemGuid, "ESP"}, {2048, 1024, testing::kEfiSystemGuid, "ESP"}},
  };
  for (const auto& partitions : cases) {
    // Tells the failing case apart by its second partition's name.
    SCOPED_TRACE(partitions[1].name);
    TempDir dir;
    const std::string image = dir.write("image.iso", testing::gpt_image(4096, partitions));
    const std::string original = GptFile(image).bytes();
    // The fitness check must accept these overlaps, not only the surgery.
    EXPECT_TRUE(check_config_partition_fits(image)) << check_config_partition_fits(image).error();

    auto placed = add_config_partition(image, fat_path());

    ASSERT_TRUE(placed) << placed.error();
    expect_composite(image, original, *placed);
    auto verified = verify_composite(image);
    ASSERT_TRUE(verified) << verified.error();
    EXPECT_EQ(fields(*verified), fields(*placed));
  }
}

TEST(ConfigPartitionSurgery, ChecksItsFilesBeforeTouchingTheImage) {
  TempDir dir;
  const std::string image = plain_image(dir);
  const std::string before = GptFile(image).bytes();
  // 1000 bytes instead of 67108864, so the size check must refuse it before the image is opened
  // for writing.
  const std::string short_fat = dir.write("short.fat", std::string(1000, 'f'));
  struct Case {
    std::string composite, fat, message;
  };
  const Case cases[] = {
      {image, short_fat, "config FAT image must be 67108864 bytes, got 1000"},
      {image, dir / "missing.fat", "No such file or directory"},
      {dir / "missing.iso", fat_path(), "open " + (dir / "missing.iso") + ": No such file or directory"},
      {dir.write("tiny.iso", std::string(100, 'x')), fat_path(), "read LBA 0: the image ends before it"},
  };
  for (const auto& c : cases) {
    auto placed = add_config_partition(c.composite, c.fat);
    ASSERT_FALSE(placed) << c.message;
    EXPECT_EQ(placed.error(), c.message);
  }
  EXPECT_TRUE(GptFile(image).bytes() == before);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.iso"));
  EXPECT_EQ(GptFile(dir / "tiny.iso").bytes(), std::string(100, 'x'));
}

// One finished composite, bent in a copy per case.
class ConfigPartitionVerify : public ::testing::Test {
 protected:
  // Runs once for the suite, so every test shares one composite; tests that bend it work on a
  // copy.
  static void SetUpTestSuite() {
    // Held by pointer so TearDownTestSuite can destroy the folder and its files at a chosen point.
    dir_ = std::make_unique<TempDir>();
    composite_ = plain_image(*dir_);
    auto placed = add_config_partition(composite_, fat_path());
    ASSERT_TRUE(placed) << placed.error();
    placement_ = *placed;
  }
  static void TearDownTestSuite() { dir_.reset(); }

  static std::unique_ptr<TempDir> dir_;
  static std::string composite_;
  static ConfigPlacement placement_;
};
std::unique_ptr<TempDir> ConfigPartitionVerify::dir_;
std::string ConfigPartitionVerify::composite_;
ConfigPlacement ConfigPartitionVerify::placement_;

TEST_F(ConfigPartitionVerify, ReportsWhereAddConfigPartitionPutIt) {
  auto verified = verify_composite(composite_);
  ASSERT_TRUE(verified) << verified.error();
  EXPECT_EQ(fields(*verified), fields(placement_));
}

TEST_F(ConfigPartitionVerify, NamesWhatIsWrongWithABentComposite) {
  const std::uint64_t bh = placement_.backup_header_lba;
  // (bh + 1) × 512 is the intact size, so cutting one sector leaves bh × 512 bytes.
  const std::string size_minus_one = std::to_string(bh * 512);
  // Applies a change to the same entry in the primary (LBA 1) and backup (bh) arrays and reseals
  // each, so both CRCs pass and both arrays still agree, leaving only the change itself to be
  // reported.
  const auto in_both = [bh](std::function<void(const GptFile&, std::uint64_t)> bend) {
    return [bh, bend](const GptFile& f) {
      for (const std::uint64_t lba : {std::uint64_t{1}, bh}) {
        bend(f, lba);
        f.reseal(lba);
      }
    };
  };
  struct Case {
    const char* what;
    std::function<void(const GptFile&)> bend;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a byte of the backup array flipped", [](const GptFile& f) { f.set(f.entry(f.backup_lba(), 127) + 127, 1, 1); },
       "GPT entry-array CRC mismatch (header at LBA " + std::to_string(bh) + ")"},
      {"a byte of the backup array's config entry flipped",
       [](const GptFile& f) { f.set(f.entry(f.backup_lba(), 2) + 56, 'b', 1); },
       "GPT entry-array CRC mismatch (header at LBA " + std::to_string(bh) + ")"},
      {"one sector cut off",
       [bh](const GptFile& f) { std::filesystem::resize_file(std::filesystem::path(f.path()), bh * 512); },
       "backup GPT at LBA " + std::to_string(bh) + " is not the last sector of a " + size_minus_one + "-byte image"},
      {"one sector added",
       [bh](const GptFile& f) { std::filesystem::resize_file(std::filesystem::path(f.path()), (bh + 2) * 512); },
       "backup GPT at LBA " + std::to_string(bh) + " is not the last sector of a " + std::to_string((bh + 2) * 512) +
           "-byte image"},
      {"primary header damaged", [](const GptFile& f) { f.set(512 + 60, 0x77, 1); },
       "GPT header CRC mismatch at LBA 1"},
      {"arrays differ, each with a right CRC",
       [bh](const GptFile& f) {
         // Changes entry 100 of the backup array alone and reseals only the backup, so each array
         // has a correct CRC yet the two arrays differ.
         f.set(f.entry(bh, 100) + 60, 'd', 1);
         f.reseal(bh);
       },
       "primary and backup entry arrays differ"},
      {"backup names another backup",
       [bh](const GptFile& f) {
         // The backup's alternate LBA (offset 32) names LBA 2 instead of the primary at 1.
         f.set(bh * 512 + 32, 2, 8);
         f.reseal_header(bh);
       },
       "backup header does not point back at the primary"},
      {"backup thinks it lies elsewhere",
       [bh](const GptFile& f) {
         // The backup's own LBA field (offset 24) names the sector before the one it is in.
         f.set(bh * 512 + 24, bh - 1, 8);
         f.reseal_header(bh);
       },
       "backup header does not point back at the primary"},
      {"a fourth partition",
       in_both([](const GptFile& f, std::uint64_t lba) { f.write(f.entry(lba, 5), f.read(f.entry(lba, 1), 128)); }),
       "expected 3 partitions (ISO9660, ESP, config), found 4"},
      {"the ESP removed",
       in_both([](const GptFile& f, std::uint64_t lba) { f.write(f.entry(lba, 1), std::string(128, '\0')); }),
       "expected 3 partitions (ISO9660, ESP, config), found 2"},
      {"config partition of another type",
       in_both([](const GptFile& f, std::uint64_t lba) { f.set(f.entry(lba, 2), 0xA2, 1); }),
       "config partition has the wrong type GUID"},
      {"config partition renamed",
       in_both([](const GptFile& f, std::uint64_t lba) { f.set(f.entry(lba, 2) + 56, 'X', 2); }),
       "no BLOS-CONFIG partition"},
      {"config partition one sector too long", in_both([](const GptFile& f, std::uint64_t lba) {
         // The config partition ends at the last usable LBA, so adding one sector to its last LBA
         // takes it one sector past the limit.
         f.set(f.entry(lba, 2) + 40, f.get(f.entry(lba, 2) + 40, 8) + 1, 8);
       }),
       "a partition ends beyond the last usable LBA"},
      {"a partition that ends before it starts",
       in_both([](const GptFile& f, std::uint64_t lba) { f.set(f.entry(lba, 1) + 32, 4000, 8); }),
       "a partition ends before it starts"},
  };
  for (const auto& c : cases) {
    // The copy overwrites the previous case's file, so every case starts from the intact
    // composite.
    const std::string copy = *dir_ / "bent.img";
    std::filesystem::copy_file(composite_, copy, std::filesystem::copy_options::overwrite_existing);
    c.bend(GptFile(copy));

    auto verified = verify_composite(copy);

    ASSERT_FALSE(verified) << c.what;
    EXPECT_EQ(verified.error(), c.message) << c.what;
  }
}

TEST_F(ConfigPartitionVerify, ReadsTheFileItIsGiven) {
  // A missing file is reported with the system error text alone.
  auto verified = verify_composite(*dir_ / "missing.img");
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error(), "No such file or directory");
  // A valid GPT image without a config partition is refused for lacking one.
  auto plain = verify_composite(plain_image(*dir_));
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error(), "no BLOS-CONFIG partition");
}

// A hybrid ISO as installer images are made: the ISO 9660 data and an EFI
// system partition in a GPT, made by xorriso.
TEST(ConfigPartitionHybridIso, SurgeryOnARealHybridIsoPassesGdisk) {
  // The test needs all three tools and skips if any of them cannot be executed.
  for (const char* tool : {kXorriso, kMkfsFat, kSgdisk}) {
    if (::access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is not installed";
  }
  TempDir dir;
  dir.write("root/README.TXT", "an installer\n");
  // Creates a new 4096-block FAT image to serve as the EFI system partition.
  auto efi = run({kMkfsFat, "-C", dir / "efi.img", "4096"});
  ASSERT_TRUE(efi && efi->status.success()) << (efi ? efi->status.describe() : efi.error());
  // xorriso writes the ISO 9660 tree, appends efi.img as partition 2 of type 0xEF and describes
  // the appended partitions in a GPT.
  auto iso =
      run({kXorriso, "-as", "mkisofs", "-o", dir / "installer.iso", "-R", "-J", "-V", "INSTALLER", "-partition_offset",
           "16", "-no-pad", "-append_partition", "2", "0xef", dir / "efi.img", "-appended_part_as_gpt", dir / "root"});
  ASSERT_TRUE(iso && iso->status.success()) << (iso ? iso->status.describe() : iso.error());
  // The input must already be a valid GPT before the surgery, or the later sgdisk check would
  // prove nothing.
  ASSERT_EQ(sgdisk_verdict(dir / "installer.iso"), "No problems found");

  const std::string composite = dir / "composite.img";
  // The surgery runs on a clone, as the header requires, while the xorriso output stays untouched.
  const Status cloned = clone_image(Tools{}, dir / "installer.iso", composite);
  ASSERT_TRUE(cloned) << cloned.error();
  const std::string original = GptFile(composite).bytes();
  auto placed = add_config_partition(composite, fat_path());

  ASSERT_TRUE(placed) << placed.error();
  // The config partition starts on a 2048-sector boundary at or after the old end of the image.
  EXPECT_EQ(placed->first_lba % 2048, 0u);
  EXPECT_GE(placed->first_lba * 512, original.size());
  expect_composite(composite, original, *placed);
  auto verified = verify_composite(composite);
  ASSERT_TRUE(verified) << verified.error();
  EXPECT_EQ(fields(*verified), fields(*placed));
  EXPECT_EQ(sgdisk_verdict(composite), "No problems found");
  // ISO 9660 places its primary volume descriptor at 2048-byte sector 16 with "CD001" at byte 1,
  // so this shows that the ISO data was not moved.
  EXPECT_EQ(GptFile(composite).read(16 * 2048 + 1, 5), "CD001") << "the ISO 9660 volume descriptor moved";
}

}  // namespace
}  // namespace kiln
