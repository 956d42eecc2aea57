/*
 * Counts the free bytes of a FAT volume by reading its boot sector and then its first allocation
 * table through a caller-supplied reader. fat_free_bytes checks the geometry and works out the
 * cluster count, which chooses the entry width. It reads the table that follows the reserved
 * sectors and counts the zero entries for clusters 2 through clusters + 1.
 */
#include "standins/fat_free_space.h"

#include <string>

namespace kiln::standin {
namespace {

// The largest table read; a boot or settings volume's is far smaller.
constexpr std::uint64_t kLargestTable = 64 << 20;

// Little-endian, built from the highest byte down; for example, 0x34 0x12 at `at` gives 0x1234.
std::uint32_t le(const std::string& bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

bool power_of_two(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

}  // namespace

std::optional<std::uint64_t> fat_free_bytes(const ReadAt& read) {
  const auto sector = read(0, 512);
  if (!sector || sector->size() < 512) return std::nullopt;
  const std::string& boot = *sector;
  const std::uint32_t sector_bytes = le(boot, 11, 2);
  const std::uint32_t cluster_sectors = static_cast<unsigned char>(boot[13]);
  const std::uint32_t reserved = le(boot, 14, 2);
  const std::uint32_t tables = static_cast<unsigned char>(boot[16]);
  const std::uint32_t root_entries = le(boot, 17, 2);
  const std::uint32_t total = le(boot, 19, 2) != 0 ? le(boot, 19, 2) : le(boot, 32, 4);
  const std::uint32_t table_sectors = le(boot, 22, 2) != 0 ? le(boot, 22, 2) : le(boot, 36, 4);
  if (sector_bytes < 512 || sector_bytes > 4096 || !power_of_two(sector_bytes) || !power_of_two(cluster_sectors) ||
      tables == 0 || table_sectors == 0 || total == 0) {
    return std::nullopt;
  }
  const std::uint64_t root_sectors = (std::uint64_t{root_entries} * 32 + sector_bytes - 1) / sector_bytes;
  const std::uint64_t overhead = reserved + std::uint64_t{tables} * table_sectors + root_sectors;
  if (overhead >= total) return std::nullopt;
  const std::uint64_t clusters = (total - overhead) / cluster_sectors;
  const std::uint64_t table_bytes = std::uint64_t{table_sectors} * sector_bytes;
  // Caps the read at kLargestTable (64 MiB), so a bad table size cannot make it allocate a huge
  // buffer.
  if (table_bytes > kLargestTable) return std::nullopt;

  const auto table = read(std::uint64_t{reserved} * sector_bytes, static_cast<std::size_t>(table_bytes));
  if (!table) return std::nullopt;
  // FAT12 packs two entries in three bytes; FAT16 and FAT32 are 2 and 4
  // bytes, FAT32's top four bits reserved.
  const int bits = clusters < 4085 ? 12 : clusters < 65525 ? 16 : 32;
  // Data clusters are numbered from 2, so the last one is clusters + 1.
  const std::uint64_t last = clusters + 1;
  // Refuses a table too short to hold an entry for every cluster. For example, FAT16 with 1000
  // clusters needs (1002) * 16 / 8 + 2 = 2006 bytes to have been read.
  if ((last + 1) * bits / 8 + 2 > table->size()) return std::nullopt;
  std::uint64_t free = 0;
  for (std::uint64_t cluster = 2; cluster <= last; ++cluster) {
    std::uint32_t entry = 0;
    if (bits == 12) {
      // For example, cluster 5 reads bytes 7 and 8; an odd cluster takes the top 12 bits of that
      // pair and an even one the low 12.
      const std::uint32_t pair = le(*table, cluster * 3 / 2, 2);
      entry = cluster % 2 == 0 ? pair & 0x0FFF : pair >> 4;
    } else if (bits == 16) {
      entry = le(*table, cluster * 2, 2);
    } else {
      entry = le(*table, cluster * 4, 4) & 0x0FFFFFFF;
    }
    if (entry == 0) ++free;
  }
  // Only free data clusters count; for example, 100 free clusters of one 512-byte sector each give
  // 51200 bytes.
  return free * cluster_sectors * sector_bytes;
}

}  // namespace kiln::standin
