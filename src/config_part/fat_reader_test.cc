/*
 * Exercises read_fat_root_file against real FAT32 images built by make_fat32 and filled with
 * put_file. FatImage wraps one image file: it derives the offsets of FAT entries, clusters and
 * root records from the boot sector, so tests can read and patch bytes to simulate damaged
 * volumes. read_file_at opens the image for each read, so every check sees the bytes as patched
 * just before it. Each test uses its own TempDir, so no image is shared between tests.
 */
#include "config_part/fat_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "tests/support/fat_volume.h"
#include "tests/support/loop_stick.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

using kiln::testing::get_file;
using kiln::testing::make_fat32;
using kiln::testing::put_file;
using kiln::testing::run_tool;
using kiln::testing::TempDir;

// The label the images are built with by default and the label every read_file_at call demands, so
// the two always agree.
constexpr const char* kLabel = "BLOS-CONFIG";
constexpr const char* kName = "blos-install.json";
// Written into a FAT entry to end a chain early.
constexpr std::uint32_t kEndOfChain = 0x0FFFFFFF;

std::string random_bytes(std::size_t size) {
  // Seeded with the size, so a given size always yields the same bytes; mt19937's output for a
  // seed is fixed by the standard.
  std::mt19937 generator(static_cast<unsigned>(size));
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(generator());
  return out;
}

// Little-endian bytes of a value, ready to be patched into the image.
std::string le32(std::uint32_t value) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(value >> (8 * i));
  return out;
}

// A 64 MiB FAT32 volume made by mkfs.fat and filled by mtools, with the byte
// surgery that damaged volumes need. Files land in the order they are put,
// and the root folder's first cluster holds 16 records.
class FatImage {
 public:
  explicit FatImage(std::string path, const std::string& label = kLabel) : path_(std::move(path)) {
    make_fat32(path_, label);
  }

  const std::string& path() const { return path_; }
  void put(const std::string& name, const std::string& content) const { put_file(path_, name, content); }

  // No stream state is checked; a read past the image's end leaves the missing bytes as zeros.
  std::string bytes(std::uint64_t offset, std::size_t length) const {
    std::ifstream in(path_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::string out(length, '\0');
    in.read(out.data(), static_cast<std::streamsize>(length));
    return out;
  }
  void patch(std::uint64_t offset, const std::string& bytes) const {
    std::fstream file(path_, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  std::uint32_t u16(std::uint64_t offset) const {
    const std::string b = bytes(offset, 2);
    return static_cast<unsigned char>(b[0]) | static_cast<unsigned char>(b[1]) << 8;
  }
  std::uint32_t u32(std::uint64_t offset) const { return u16(offset) | u16(offset + 2) << 16; }

  // The entry for cluster in the first FAT: reserved sectors (bytes 14–15) times 512, plus cluster
  // * 4. This assumes 512-byte sectors and a volume at offset 0.
  std::uint64_t fat_entry(std::uint32_t cluster) const { return u16(14) * 512 + cluster * 4; }
  // The same count read_volume computes: reserved sectors plus FAT copies times sectors per FAT.
  std::uint64_t data_sector() const { return u16(14) + static_cast<unsigned char>(bytes(16, 1)[0]) * u32(36); }
  // Assumes one sector per cluster, which the cluster counts in these tests (586 clusters for
  // 300000 bytes) also rely on.
  std::uint64_t cluster_offset(std::uint32_t cluster) const { return (data_sector() + cluster - 2) * 512; }
  std::uint32_t root_cluster() const { return u32(44); }
  // 131072 sectors make up the 64 MiB volume. With one sector per cluster, that leaves 131072 -
  // data_sector data clusters, numbered up to that count + 1. This matches read_volume's
  // last_cluster whenever the data area, not the FAT size, is the tighter bound.
  std::uint32_t last_cluster() const { return static_cast<std::uint32_t>(131072 - data_sector() + 1); }

  // With 512-byte clusters, the root's first cluster holds records 0 to 15, which is why
  // record_named looks at only those 16.
  std::uint64_t record(int index) const { return cluster_offset(root_cluster()) + index * 32; }
  // The record whose 8.3 name bytes are `short_name` ("BLOS-I~1JSO").
  std::uint64_t record_named(const std::string& short_name) const {
    for (int i = 0; i < 16; ++i) {
      if (bytes(record(i), 11) == short_name) return record(i);
    }
    throw std::runtime_error("no record " + short_name);
  }
  // The same high-at-20, low-at-26 split that the reader uses.
  std::uint32_t first_cluster(std::uint64_t record) const { return u16(record + 20) << 16 | u16(record + 26); }

 private:
  std::string path_;
};

Result<std::string> read_file_at(const std::string& path, std::uint64_t offset = 0, const std::string& name = kName) {
  // Opened read-only; a failure throws, so a setup problem cannot be mistaken for a reader error.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("open " + path);
  auto bytes = read_fat_root_file(fd, offset, kLabel, name);
  ::close(fd);
  return bytes;
}

TEST(FatReader, FindsFilesByLongOrShortNameIgnoringCase) {
  TempDir dir;
  FatImage image(dir / "volume.fat");
  // The installer's own tools may save the name upper-case; "notes.txt" and
  // "README" fit 8.3 and get no long name.
  image.put("notes.txt", "notes");
  image.put("README", "readme");
  image.put("BLOS-INSTALL.JSON", "{\"mode\":\"unattended\"}");
  image.put("blos-install.json.bak", "backup");
  // Covers a long name matched exactly and in mixed case, an 8.3 name in either case, an 8.3 name
  // without an extension, and a long name whose 8.3 alias would clash with another file's.
  const std::pair<const char*, const char*> cases[] = {
      {"blos-install.json", "{\"mode\":\"unattended\"}"},
      {"Blos-Install.JSON", "{\"mode\":\"unattended\"}"},
      {"NOTES.TXT", "notes"},
      {"notes.txt", "notes"},
      {"readme", "readme"},
      {"blos-install.json.bak", "backup"},
  };
  for (const auto& [name, content] : cases) {
    auto read = read_file_at(image.path(), 0, name);
    ASSERT_TRUE(read.ok()) << name << ": " << read.error();
    EXPECT_EQ(*read, content) << name;
  }
}

TEST(FatReader, ReadsTheWholeFileWhereverTheVolumeStarts) {
  TempDir dir;
  FatImage image(dir / "volume.fat");
  const std::string document = random_bytes(300000);  // 586 clusters
  image.put(kName, document);
  image.put("empty.json", "");
  // Checked through mtools first, so a mismatch later points at the reader and not at the image.
  ASSERT_EQ(get_file(image.path(), kName), document);

  EXPECT_EQ(read_file_at(image.path()).value_or("(failed)"), document);
  // A zero-size file must read as empty; no cluster is followed for it.
  EXPECT_EQ(read_file_at(image.path(), 0, "empty.json").value_or("(failed)"), "");

  // The volume as a partition: other bytes before and after it.
  const std::string composite = dir / "composite.img";
  {
    std::ofstream out(composite, std::ios::binary);
    // 3 MiB of filler before the volume and 1 MiB after it, so only the offset argument locates
    // the boot sector.
    out << std::string(3 << 20, '\xAA') << std::ifstream(image.path(), std::ios::binary).rdbuf()
        << std::string(1 << 20, '\x55');
  }
  auto read = read_file_at(composite, 3 << 20);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, document);
  // 1 MiB into the filler there is no boot sector, so the signature check is the first to fail.
  EXPECT_EQ(read_file_at(composite, 1 << 20).error(), "config partition has no FAT boot signature");
}

TEST(FatReader, PassesOverTheVolumeLabelFoldersAndMissingFiles) {
  TempDir dir;
  FatImage image(dir / "volume.fat");
  ASSERT_EQ(image.bytes(image.record(0), 12), std::string("BLOS-CONFIG\x08"));  // mkfs.fat's label record
  // Creates a folder carrying the config file's name; the reader must skip it and report the file
  // as missing.
  ASSERT_EQ(run_tool("/usr/bin/mmd", {"-i", image.path(), "::blos-install.json"}).status, 0);
  // A folder with the wanted name, the volume label's record read as an 8.3 name, and a name that
  // is simply absent all give not-found.
  const std::pair<const char*, const char*> cases[] = {
      {"blos-install.json", "blos-install.json not found in the BLOS-CONFIG partition"},
      {"BLOS-CON.FIG", "BLOS-CON.FIG not found in the BLOS-CONFIG partition"},
      {"other.json", "other.json not found in the BLOS-CONFIG partition"},
  };
  for (const auto& [name, message] : cases) {
    const auto read = read_file_at(image.path(), 0, name);
    EXPECT_EQ(read.ok() ? "(read)" : read.error(), message) << name;
  }
}

TEST(FatReader, ADeletedCopyBeforeTheLiveOneIsPassedOver) {
  // Some systems mark only the 8.3 record of a deleted file and leave its
  // long-name records behind; those must not join the next file's name.
  const std::pair<const char*, std::vector<int>> variants[] = {{"every record marked deleted", {0, 32, 64}},
                                                               {"only the 8.3 record marked deleted", {64}}};
  for (const auto& [variant, marks] : variants) {
    SCOPED_TRACE(variant);
    TempDir dir;
    FatImage image(dir / "volume.fat");
    image.put(kName, "old settings, of another length");
    // Records 1–3: two long-name records and the 8.3 record.
    ASSERT_EQ(image.record_named("BLOS-I~1JSO"), image.record(3));
    // Saves the old copy's three records, 96 bytes, so they can be put back in front of the live
    // copy.
    std::string old_records = image.bytes(image.record(1), 96);
    const std::uint32_t old_cluster = image.first_cluster(image.record(3));
    // Freed in place with its clusters still allocated, so mtools writes the
    // new copy into these records and other clusters; then the old records
    // go back in front of it.
    for (int i = 1; i <= 3; ++i) image.patch(image.record(i), "\xE5");
    image.put(kName, "live settings");
    ASSERT_NE(image.first_cluster(image.record(3)), old_cluster);
    const std::string live_records = image.bytes(image.record(1), 96);
    // Offsets 0, 32 and 64 are the first bytes of the three saved records; {64} marks only the 8.3
    // record, leaving its two long-name records live.
    for (const int mark : marks) old_records[mark] = '\xE5';
    // The old records go back into slots 1–3 and the live ones into slots 4–6, so the scan meets
    // the deleted copy first.
    image.patch(image.record(1), old_records + live_records);

    auto read = read_file_at(image.path());
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(*read, "live settings");
  }
}

TEST(FatReader, DamagedChainsEndWithAnError) {
  // A 1500-byte file takes three clusters c, c+1, c+2.
  struct Case {
    const char* name;
    std::function<void(const FatImage&, std::uint64_t record, std::uint32_t c)> damage;
    std::function<std::string(const FatImage&, std::uint32_t c)> message;
  };
  const auto truncated = [](const FatImage&, std::uint32_t) { return "config file is truncated on the partition"; };
  const auto loop_at = [](std::uint32_t cluster) {
    return "config partition FAT chain loops back to cluster " + std::to_string(cluster);
  };
  const auto outside = [](const FatImage& image, std::uint32_t cluster) {
    return "config partition FAT points at cluster " + std::to_string(cluster) + ", beyond the volume's last (" +
           std::to_string(image.last_cluster()) + ")";
  };
  const Case cases[] = {
      {"size field beyond the chain",
       [](const FatImage& image, std::uint64_t record, std::uint32_t) { image.patch(record + 28, le32(2524)); },
       truncated},
      {"chain ends early",
       [](const FatImage& image, std::uint64_t, std::uint32_t c) {
         // Ending the chain at c+1 yields 1024 of the 1500 bytes.
         image.patch(image.fat_entry(c + 1), le32(kEndOfChain));
       },
       truncated},
      {"free cluster inside the chain",
       [](const FatImage& image, std::uint64_t, std::uint32_t c) { image.patch(image.fat_entry(c), le32(0)); },
       truncated},
      {"last cluster leads back to the first",
       [](const FatImage& image, std::uint64_t record, std::uint32_t c) {
         // c+2 now leads back to c, and the size becomes 4000 so the walk is still under its limit
         // after 1536 bytes and reaches c a second time.
         image.patch(image.fat_entry(c + 2), le32(c));
         image.patch(record + 28, le32(4000));
       },
       [&](const FatImage&, std::uint32_t c) { return loop_at(c); }},
      {"cluster leads to itself",
       [](const FatImage& image, std::uint64_t, std::uint32_t c) { image.patch(image.fat_entry(c), le32(c)); },
       [&](const FatImage&, std::uint32_t c) { return loop_at(c); }},
      {"root folder leads to itself",
       [](const FatImage& image, std::uint64_t, std::uint32_t) {
         // The loop is met while reading the root folder, before the file's record is ever found.
         image.patch(image.fat_entry(image.root_cluster()), le32(image.root_cluster()));
       },
       [&](const FatImage& image, std::uint32_t) { return loop_at(image.root_cluster()); }},
      {"chain leaves the volume",
       [](const FatImage& image, std::uint64_t, std::uint32_t c) {
         // 0x0FFFFFF0 still continues the chain for in_chain, but it lies past last_cluster, so
         // the range check reports it.
         image.patch(image.fat_entry(c + 1), le32(0x0FFFFFF0));
       },
       [&](const FatImage& image, std::uint32_t) { return outside(image, 0x0FFFFFF0); }},
      {"first cluster beyond the volume",
       [](const FatImage& image, std::uint64_t record, std::uint32_t) {
         const std::uint32_t beyond = image.last_cluster() + 1;
         // Writes the high and low 16-bit halves of the first-cluster field separately, as the
         // record stores them.
         image.patch(record + 20, le32(beyond >> 16).substr(0, 2));
         image.patch(record + 26, le32(beyond & 0xFFFF).substr(0, 2));
       },
       [&](const FatImage& image, std::uint32_t) { return outside(image, image.last_cluster() + 1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    FatImage image(dir / "volume.fat");
    image.put(kName, random_bytes(1500));
    const std::uint64_t record = image.record_named("BLOS-I~1JSO");
    const std::uint32_t first = image.first_cluster(record);
    // Confirms the file's clusters run c, c+1, c+2, which every damage above assumes.
    ASSERT_EQ(image.u32(image.fat_entry(first)), first + 1);
    ASSERT_EQ(image.u32(image.fat_entry(first + 1)), first + 2);
    c.damage(image, record, first);
    const auto read = read_file_at(image.path());
    EXPECT_EQ(read.ok() ? "(read)" : read.error(), c.message(image, first));
  }
}

TEST(FatReader, StopsAChainAfter100000Clusters) {
  TempDir dir;
  FatImage image(dir / "volume.fat");
  // 100001 clusters at 512 bytes each; the walk stops after 100000 clusters with 51200000 bytes,
  // fewer than the size field, so the error is truncation.
  image.put(kName, std::string(100001 * 512, 'x'));  // a sound chain, one cluster too long
  const auto read = read_file_at(image.path());
  EXPECT_EQ(read.ok() ? "(read)" : read.error(), "config file is truncated on the partition");
}

TEST(FatReader, RefusesAVolumeThatIsNotTheConfigVolume) {
  struct Case {
    const char* name;
    std::uint64_t offset;
    std::string bytes;
    std::string message;
  };
  const std::string not_fat32 = "config partition is not a FAT32 filesystem";
  const Case cases[] = {
      {"no 0x55 at byte 510", 510, std::string(1, '\0'), "config partition has no FAT boot signature"},
      {"no 0xAA at byte 511", 511, std::string(1, '\0'), "config partition has no FAT boot signature"},
      {"4096 bytes per sector", 11, std::string("\x00\x10", 2), not_fat32},
      {"no sectors per cluster", 13, std::string(1, '\0'), not_fat32},
      {"no FATs", 16, std::string(1, '\0'), not_fat32},
      {"no sectors per FAT", 36, le32(0), not_fat32},
      {"root folder at cluster 1", 44, le32(1), not_fat32},
      {"no sectors at all", 32, le32(0), not_fat32},
      {"another label", 71, "OTHER      ", "config partition volume label is 'OTHER'"},
      {"the label in lower case", 71, "blos-config", "config partition volume label is 'blos-config'"},
      {"a label with blanks around it", 71, "  SPACED   ", "config partition volume label is 'SPACED'"},
      {"a label that is not UTF-8", 71,
       "\xFF"
       "BAD       ",
       "config partition volume label is '\xEF\xBF\xBD"
       "BAD'"},
  };
  TempDir dir;
  FatImage image(dir / "volume.fat");
  image.put(kName, "{}");
  // The pristine boot sector is rewritten before each case, so each case applies exactly one
  // change.
  const std::string boot = image.bytes(0, 512);
  for (const auto& c : cases) {
    image.patch(0, boot);
    image.patch(c.offset, c.bytes);
    const auto read = read_file_at(image.path());
    EXPECT_EQ(read.ok() ? "(read)" : read.error(), c.message) << c.name;
  }
}

TEST(FatReader, ReportsReadsPastTheEndOfTheFile) {
  TempDir dir;
  FatImage image(dir / "volume.fat");
  image.put(kName, "{}");
  // Cutting the image at the file's first data byte leaves the boot sector, FAT and root folder
  // readable.
  const std::uint64_t data = image.cluster_offset(image.first_cluster(image.record_named("BLOS-I~1JSO")));
  std::filesystem::resize_file(image.path(), data);
  EXPECT_EQ(read_file_at(image.path()).error(), "unexpected end of file at byte " + std::to_string(data));
  // 128 MiB lies beyond the 64 MiB image, so the boot sector read fails; 134217728 / 512 = 262144.
  EXPECT_EQ(read_file_at(image.path(), 128 << 20).error(), "read LBA 262144: unexpected end of file at byte 134217728");
  // An invalid descriptor fails at the first pread, with errno's text in the message.
  EXPECT_EQ(read_fat_root_file(-1, 0, kLabel, kName).error(), "read LBA 0: Bad file descriptor");
}

}  // namespace
}  // namespace kiln
