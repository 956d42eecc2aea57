/*
 * Compares fat_free_bytes with the free space mtools reports on images made by mkfs.fat. It also
 * checks that zeros, short input and a table reaching past the data give no answer.
 */
#include "standins/fat_free_space.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/files.h"
#include "tests/support/fat_volume.h"
#include "tests/support/loop_stick.h"
#include "tests/support/temp_dir.h"

namespace kiln::standin {
namespace {

using kiln::testing::TempDir;

// Serves reads from `bytes`, which must outlive the reader. A read that starts exactly at the end
// returns an empty string instead of failing, and one that runs past the end returns what is left.
ReadAt reader_of(const std::string& bytes) {
  return [&bytes](std::uint64_t offset, std::size_t length) -> Result<std::string> {
    if (offset > bytes.size()) return fail("past the end");
    return bytes.substr(offset, length);
  };
}

// Counted from the table, it agrees with what mtools counts, for each FAT
// kind, empty and with files taking clusters.
TEST(FatFreeSpace, AgreesWithMtoolsForEveryKind) {
  struct Case {
    const char* kind;
    std::uint64_t bytes;
  } cases[] = {{"12", 1 << 20}, {"16", 16 << 20}, {"32", 40 << 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("FAT") + c.kind);
    TempDir dir;
    const std::string image = dir / "volume.img";
    dir.write("volume.img", "");
    std::filesystem::resize_file(image, c.bytes);
    ASSERT_EQ(kiln::testing::run_tool("/sbin/mkfs.fat", {"-F", c.kind, "-s", "1", image}).status, 0);
    // Files of 3000 and 70000 bytes take clusters, so the count covers used entries as well as
    // free ones.
    kiln::testing::put_file(image, "a.bin", std::string(3000, 'a'));
    kiln::testing::put_file(image, "b.bin", std::string(70000, 'b'));
    const std::string bytes = *read_file(image);
    EXPECT_EQ(fat_free_bytes(reader_of(bytes)), kiln::testing::free_bytes(image));
  }
}

TEST(FatFreeSpace, KnowsNothingOfWhatIsNoFatVolume) {
  EXPECT_EQ(fat_free_bytes(reader_of(std::string(4096, '\0'))), std::nullopt);
  EXPECT_EQ(fat_free_bytes(reader_of("short")), std::nullopt);
  // A boot sector whose table lies past the volume's end.
  std::string bent(512, '\0');
  // 512-byte sectors, 1 per cluster, 1 reserved, 2 tables of 64 sectors, 4096 sectors in all. The
  // table starts at byte 512, where the 512-byte reader has nothing left, so the length check
  // refuses it.
  bent[11] = 0x00, bent[12] = 0x02, bent[13] = 1, bent[14] = 1, bent[16] = 2, bent[19] = 0x00, bent[20] = 0x10;
  bent[22] = 0x40;
  EXPECT_EQ(fat_free_bytes(reader_of(bent)), std::nullopt);
}

}  // namespace
}  // namespace kiln::standin
