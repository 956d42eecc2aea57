/*
 * Tests the GPT pieces in two layers: pure helpers checked on hand-made byte strings (entry names,
 * empty entries, both CRCs, random GUIDs), then read_at and read_gpt against a generated
 * 4096-sector image holding a basic data partition at LBA 64 and an EFI system partition at LBA
 * 2048. The read tests open a new read-only descriptor for each read, so changes made through
 * GptFile beforehand are seen. In the refusal table, each case rewrites the image from one saved
 * good copy and then bends a single field, so no case sees another's damage.
 */
#include "config_part/gpt.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/disk_image.h"
#include "tests/support/gpt_file.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

using testing::GptFile;
using testing::TempDir;

// 4096 sectors of 512 bytes make a 2 MiB image; the backup header sits on the last sector, LBA
// kTotal - 1.
constexpr std::uint64_t kTotal = 4096;  // the image's backup header is LBA 4095

// Byte 0 is set to 1 so the type GUID is not all zero; each code unit goes low byte first from
// offset 56, so u'é' (0x00E9) becomes the bytes E9 00 at 56 and 57.
std::string entry_with_name(const std::vector<char16_t>& units) {
  std::string entry(128, '\0');
  entry[0] = 1;
  for (std::size_t i = 0; i < units.size(); ++i) {
    entry[56 + 2 * i] = static_cast<char>(units[i] & 0xFF);
    entry[57 + 2 * i] = static_cast<char>(units[i] >> 8);
  }
  return entry;
}

struct NameCase {
  const char* what;
  std::vector<char16_t> units;
  std::string name;
};

// The malformed cases show that any surrogate without its partner becomes U+FFFD (EF BF BD) while
// the following plain unit is still decoded, so "a" then an unpaired 0xD83D gives "a" and then EF
// BF BD.
TEST(GptEntryName, DecodesUtf16LittleEndianUpToTheFirstZeroUnit) {
  const std::vector<NameCase> cases = {
      {"ascii", {'B', 'L', 'O', 'S', '-', 'C', 'O', 'N', 'F', 'I', 'G'}, "BLOS-CONFIG"},
      {"stops at the first zero unit", {'E', 'S', 'P', 0, 'x', 'y'}, "ESP"},
      {"empty", {}, ""},
      {"two-byte and three-byte UTF-8", {u'é', u'Ω', u'€'}, "\xC3\xA9\xCE\xA9\xE2\x82\xAC"},
      {"a surrogate pair is one character", {0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
      {"an unpaired high surrogate at the end", {'a', 0xD83D}, "a\xEF\xBF\xBD"},
      {"a high surrogate before a plain unit",
       {0xD83D, 'b'},
       "\xEF\xBF\xBD"
       "b"},
      {"a lone low surrogate",
       {0xDE00, 'c'},
       "\xEF\xBF\xBD"
       "c"},
  };
  for (const auto& c : cases) EXPECT_EQ(entry_name(entry_with_name(c.units)), c.name) << c.what;
}

// 36 units fill bytes 56 to 127 with no zero terminator; the 'X' bytes from 128 on must not show
// up, so the 36-unit limit stops the read, not the end of the entry.
TEST(GptEntryName, ReadsAtMostThirtySixUnits) {
  std::vector<char16_t> units(36, u'n');
  std::string entry = entry_with_name(units);
  entry.resize(256, 'X');  // an entry larger than 128 bytes goes on after the name field
  EXPECT_EQ(entry_name(entry), std::string(36, 'n'));
}

// Bytes 16 to 127 filled with 0xFF still count as empty; a nonzero byte at 0 or at 15, the two
// ends of the type GUID, makes the entry non-empty.
TEST(GptEntryIsEmpty, LooksOnlyAtTheTypeGuid) {
  std::string entry(128, '\0');
  EXPECT_TRUE(entry_is_empty(entry));
  entry.replace(16, 112, std::string(112, '\xFF'));  // unique GUID, LBAs, attributes, name
  EXPECT_TRUE(entry_is_empty(entry));
  for (const std::size_t at : {0, 15}) {
    std::string typed(128, '\0');
    typed[at] = 1;
    EXPECT_FALSE(entry_is_empty(typed)) << "type byte " << at;
  }
}

TEST(GptCrc, IsTheStandardCrc32) {
  // The check value of CRC-32/ISO-HDLC, the polynomial the GPT standard names.
  EXPECT_EQ(entries_crc("123456789"), 0xCBF43926u);
}

// With the CRC field at 16..19 still zero, header_crc equals a plain CRC of all 92 bytes. After
// those four bytes are filled, the result must not change and the header must be left as it was. A
// change at byte 91, the last one, must change the result, so the whole length counts.
TEST(GptCrc, HeaderCrcTakesItsOwnFieldAsZero) {
  std::string header(92, '\0');
  header.replace(0, 8, "EFI PART");
  const std::uint32_t zero_field = header_crc(header);
  EXPECT_EQ(zero_field, entries_crc(header));
  header.replace(16, 4, "\x12\x34\x56\x78");
  const std::string before = header;
  EXPECT_EQ(header_crc(header), zero_field);
  EXPECT_EQ(header, before);
  header[91] = 1;
  EXPECT_NE(header_crc(header), zero_field);
}

// GPT stores the third GUID field little-endian, so the version nibble sits in the high half of
// byte 7; byte 8 must start with the bits 10. All 64 draws must also differ from one another.
TEST(GptRandomGuid, IsVersionFourOfTheRfc4122VariantAndFresh) {
  std::set<std::array<std::uint8_t, 16>> seen;
  for (int i = 0; i < 64; ++i) {
    const auto guid = random_guid();
    EXPECT_EQ(guid[7] >> 4, 0x4);
    EXPECT_EQ(guid[8] >> 6, 0x2);
    seen.insert(guid);
  }
  EXPECT_EQ(seen.size(), 64u);
}

// read() closes its descriptor once read_gpt returns, so no descriptor outlives a single read.
class GptRead : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.write("disk.img", testing::gpt_image(kTotal, {{64, 1000, testing::kBasicDataGuid, "ISO9660"},
                                                               {2048, 1024, testing::kEfiSystemGuid, "ESP"}}));
  }
  Result<Gpt> read(std::uint64_t lba) const {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    auto gpt = read_gpt(fd, lba);
    ::close(fd);
    return gpt;
  }

  TempDir dir_;
  std::string path_;
};

// LBA 1 is the primary header and LBA 4095 the backup. Each header is 92 bytes here, and each
// array holds 128 entries of 128 bytes (16384 bytes). Entry 1, at bytes 128..255, is the ESP.
TEST_F(GptRead, ReadsBothHeadersAndTheirArrays) {
  GptFile file(path_);
  for (const std::uint64_t lba : {std::uint64_t{1}, kTotal - 1}) {
    auto gpt = read(lba);
    ASSERT_TRUE(gpt) << gpt.error();
    EXPECT_EQ(gpt->header, file.read(lba * 512, 92));
    EXPECT_EQ(gpt->entry_count, 128u);
    EXPECT_EQ(gpt->entry_size, 128u);
    EXPECT_EQ(gpt->entries, file.read(file.entry(lba, 0), 128 * 128));
    EXPECT_EQ(entry_name(gpt->entries.substr(128, 128)), "ESP");
  }
}

// LBA 2 starts at byte 1024. 1024 bytes from LBA 4095 run 512 bytes past the 2 MiB end. 2^60
// sectors of 512 bytes is 2^69 bytes, past any 64-bit file offset, so that read is refused before
// any I/O, and the message names the requested LBA.
TEST_F(GptRead, ReadAtNamesTheSectorItCouldNotRead) {
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  auto sector = read_at(fd, 2, 512);
  auto past_end = read_at(fd, kTotal - 1, 1024);
  auto beyond = read_at(fd, std::uint64_t{1} << 60, 512);
  ::close(fd);
  ASSERT_TRUE(sector) << sector.error();
  EXPECT_EQ(*sector, GptFile(path_).read(1024, 512));
  ASSERT_FALSE(past_end);
  EXPECT_EQ(past_end.error(), "read LBA 4095: the image ends before it");
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error(), "read LBA 1152921504606846976: beyond the largest file offset");
}

struct BadHeader {
  const char* what;
  void (*bend)(const GptFile&);
  std::string message;
};

// The header is at byte 512; the bent fields are size at +12, entries LBA at +72, count at +80 and
// entry size at +84. The CRC case edits byte 56 without resealing, so only the header CRC fails. 2
// × 8192 bytes is still 16384, so that case is refused for its entry size alone. An entries LBA of
// 4094 asks for 32 sectors where only 2 remain.
TEST_F(GptRead, RefusesBadHeadersWithTheirMessage) {
  const std::vector<BadHeader> cases = {
      {"no signature", [](const GptFile& f) { f.write(512, "EFI BART"); }, "no GPT header at LBA 1"},
      {"header too small",
       [](const GptFile& f) {
         f.set(512 + 12, 91, 4);
         f.reseal_header(1);
       },
       "odd GPT header size 91"},
      {"header larger than a sector",
       [](const GptFile& f) {
         f.set(512 + 12, 513, 4);
         f.reseal_header(1);
       },
       "odd GPT header size 513"},
      {"header CRC", [](const GptFile& f) { f.set(512 + 56, 0xAB, 1); }, "GPT header CRC mismatch at LBA 1"},
      {"no entries",
       [](const GptFile& f) {
         f.set(512 + 80, 0, 4);
         f.reseal_header(1);
       },
       "unsupported GPT entry table"},
      {"4097 entries",
       [](const GptFile& f) {
         f.set(512 + 80, 4097, 4);
         f.reseal_header(1);
       },
       "unsupported GPT entry table"},
      {"entries of 127 bytes",
       [](const GptFile& f) {
         f.set(512 + 84, 127, 4);
         f.reseal_header(1);
       },
       "unsupported GPT entry table"},
      {"entries of 8192 bytes",
       [](const GptFile& f) {
         f.set(512 + 80, 2, 4);
         f.set(512 + 84, 8192, 4);
         f.reseal_header(1);
       },
       "unsupported GPT entry table"},
      {"a huge entry size that would wrap the array length",
       [](const GptFile& f) {
         f.set(512 + 84, 0xFFFFFFFF, 4);
         f.reseal_header(1);
       },
       "unsupported GPT entry table"},
      {"entry array CRC", [](const GptFile& f) { f.set(f.entry(1, 5) + 60, 'x', 1); },
       "GPT entry-array CRC mismatch (header at LBA 1)"},
      {"entry array past the end of the file",
       [](const GptFile& f) {
         f.set(512 + 72, kTotal - 2, 8);
         f.reseal_header(1);
       },
       "read LBA 4094: the image ends before it"},
  };
  const std::string good = GptFile(path_).bytes();
  for (const auto& c : cases) {
    GptFile file(dir_.write("disk.img", good));
    c.bend(file);
    auto gpt = read(1);
    ASSERT_FALSE(gpt) << c.what;
    EXPECT_EQ(gpt.error(), c.message) << c.what;
  }
}

// 64 × 256 is the same 16384 bytes as 128 × 128, so the stored array CRC still matches. A 512-byte
// header is the largest accepted, since 513 is refused above.
TEST_F(GptRead, AcceptsOtherEntryShapesAndAFullSectorHeader) {
  GptFile file(path_);
  // The same 16384 bytes seen as 64 entries of 256 bytes: the array CRC still holds.
  file.set(512 + 80, 64, 4);
  file.set(512 + 84, 256, 4);
  file.set(512 + 12, 512, 4);
  file.reseal_header(1);
  auto gpt = read(1);
  ASSERT_TRUE(gpt) << gpt.error();
  EXPECT_EQ(gpt->header.size(), 512u);
  EXPECT_EQ(gpt->entry_count, 64u);
  EXPECT_EQ(gpt->entry_size, 256u);
  EXPECT_EQ(gpt->entries.size(), 16384u);
}

}  // namespace
}  // namespace kiln
