/*
 * Reads one file from the root folder of a FAT32 volume that begins at a byte offset of an open
 * file descriptor, returning its bytes or a message saying why not. read_fat_root_file first has
 * read_volume turn the boot sector into a Volume holding the geometry, then uses read_chain to
 * collect the root folder's clusters. It scans that folder's 32-byte records, gathering long-name
 * pieces until an 8.3 record closes them. When a name matches, read_chain follows the file's own
 * chain and the result is cut to the record's size field. Every read goes through pread at an
 * absolute offset, so the descriptor's file position is never used or moved.
 */
#include "config_part/fat_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/files.h"
#include "base/text.h"
#include "config_part/little_endian.h"

namespace kiln {
namespace {

// The only bytes-per-sector value accepted, and the factor that turns every sector count into
// bytes.
constexpr std::uint64_t kSector = 512;
// A damaged FAT may chain without end; these bound the walk.
constexpr std::size_t kMaxChainClusters = 100000;
// 1 MiB of root folder, or 32768 records; read_chain reads whole clusters, so it can return a
// little more than this.
constexpr std::size_t kRootDirectoryLimit = 1 << 20;
// After masking to 28 bits, FAT values above this end a chain in in_chain, and last_cluster is
// never set above it.
constexpr std::uint32_t kLastDataCluster = 0x0FFFFFF7;
constexpr std::size_t kRecord = 32;
// Compared with == against the attribute byte, because only the exact value marks a long-name
// record.
constexpr unsigned char kLongName = 0x0F;
// This bit and the next are tested with &, so a record carrying either is skipped whatever its
// other attribute bits are.
constexpr unsigned char kVolumeLabel = 0x08;
constexpr unsigned char kDirectory = 0x10;

std::uint32_t le16(std::string_view bytes, std::size_t at) { return static_cast<std::uint32_t>(load_le(bytes, at, 2)); }
std::uint32_t le32(std::string_view bytes, std::size_t at) { return static_cast<std::uint32_t>(load_le(bytes, at, 4)); }

// Exactly `length` bytes at byte `position` of the file.
Result<std::string> read_exact(int fd, std::uint64_t position, std::size_t length) {
  // Written as a subtraction so the check itself cannot overflow; it guarantees that position +
  // length still fits in off_t before any pread offset is formed.
  if (position > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - length) {
    return fail("offset " + std::to_string(position) + " is beyond any file");
  }
  std::string bytes(length, '\0');
  std::size_t done = 0;
  while (done < length) {
    // pread may return fewer bytes than asked for, so the loop keeps reading from position + done
    // until length bytes are in.
    const ssize_t n = ::pread(fd, bytes.data() + done, length - done, static_cast<off_t>(position + done));
    // A read interrupted by a signal is retried at the same offset instead of being reported.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno_text(errno));
    // A zero return means the file ends first; the message names the first missing byte, for
    // example the start of a file's data area when the image was cut there.
    if (n == 0) return fail("unexpected end of file at byte " + std::to_string(position + done));
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}

// Geometry shared by read_chain. fat_start and data_start are relative to start, so each read adds
// start; this lets the same volume sit anywhere inside a larger image.
struct Volume {
  int fd;
  std::uint64_t start;       // byte offset of the boot sector in the file
  std::uint64_t fat_start;   // bytes from `start`
  std::uint64_t data_start;  // bytes from `start`
  std::uint32_t cluster_bytes;
  std::uint32_t last_cluster;  // highest cluster number both the data area and the FAT hold
  std::uint32_t root_cluster;
};

// The volume's geometry from its boot sector, or why it is not the FAT32
// volume we are looking for.
Result<Volume> read_volume(int fd, std::uint64_t start, std::string_view label) {
  // The error text converts the byte offset to a 512-byte LBA, so a start of 134217728 is reported
  // as "read LBA 262144".
  auto boot = read_exact(fd, start, kSector);
  if (!boot) return fail("read LBA " + std::to_string(start / kSector) + ": " + boot.error());
  const std::string_view sector = *boot;
  // Both signature bytes must be present before any other field of the sector is trusted.
  if (static_cast<unsigned char>(sector[510]) != 0x55 || static_cast<unsigned char>(sector[511]) != 0xAA) {
    return fail("config partition has no FAT boot signature");
  }
  const std::uint32_t bytes_per_sector = le16(sector, 11);
  const std::uint32_t sectors_per_cluster = static_cast<unsigned char>(sector[13]);
  const std::uint64_t reserved = le16(sector, 14);
  const std::uint64_t fats = static_cast<unsigned char>(sector[16]);
  const std::uint64_t sectors_per_fat = le32(sector, 36);
  const std::uint32_t root_cluster = le32(sector, 44);
  // The 16-bit total at byte 19 is used when it is nonzero; otherwise the 32-bit total at byte 32
  // is used.
  const std::uint64_t total_sectors = le16(sector, 19) != 0 ? le16(sector, 19) : le32(sector, 32);
  // Sectors before the data area: the reserved sectors plus every FAT copy. With 32 reserved
  // sectors and 2 FATs of 1009 sectors each, data starts at sector 2050.
  const std::uint64_t data_sector = reserved + fats * sectors_per_fat;
  // The total-sector count is checked too: without it the data area, and so
  // the highest cluster a chain may name, would be unknown.
  if (bytes_per_sector != kSector || sectors_per_cluster == 0 || fats == 0 || sectors_per_fat == 0 ||
      root_cluster < 2 || total_sectors <= data_sector) {
    return fail("config partition is not a FAT32 filesystem");
  }
  std::string padded(label);
  // The expected label is padded with spaces to the 11 bytes the boot sector stores; the
  // comparison is byte-exact, so case matters. A label longer than 11 bytes stays longer and can
  // never equal the 11-byte field.
  padded.resize(std::max<std::size_t>(padded.size(), 11), ' ');
  if (sector.substr(71, 11) != padded) {
    // The message shows the found label as UTF-8 with blanks trimmed, so "  SPACED   " is reported
    // as 'SPACED'.
    return fail("config partition volume label is '" + std::string(trim(lossy_utf8(sector.substr(71, 11)))) + "'");
  }
  const std::uint64_t data_clusters = (total_sectors - data_sector) / sectors_per_cluster;
  const std::uint64_t fat_entries = sectors_per_fat * kSector / 4;
  // Data clusters are numbered from 2, so the highest is data_clusters + 1. It must also have an
  // entry in the FAT (index fat_entries - 1 at most) and stay at or under kLastDataCluster. For
  // example, 130000 data clusters and a FAT with 131072 entries give 130001.
  const std::uint64_t last = std::min({data_clusters + 1, fat_entries - 1, std::uint64_t{kLastDataCluster}});
  return Volume{fd,
                start,
                reserved * kSector,
                data_sector * kSector,
                sectors_per_cluster * static_cast<std::uint32_t>(kSector),
                static_cast<std::uint32_t>(last),
                root_cluster};
}

// 0 and 1, and any value above kLastDataCluster, end a walk quietly. A free entry inside a chain
// therefore shows up as a short result, not as an error.
bool in_chain(std::uint32_t cluster) { return cluster >= 2 && cluster <= kLastDataCluster; }

// Whole clusters of the chain from `cluster` until it ends or `limit` bytes
// are collected, so the result may be longer than `limit`. A chain that
// leaves the volume or comes back to a cluster it has read is damaged.
Result<std::string> read_chain(const Volume& volume, std::uint32_t cluster, std::uint64_t limit) {
  std::string bytes;
  std::unordered_set<std::uint32_t> seen;
  // Stopping at kMaxChainClusters returns no error by itself; read_fat_root_file reports the
  // shortfall as truncation when fewer than size bytes come back.
  while (in_chain(cluster) && bytes.size() < limit && seen.size() < kMaxChainClusters) {
    // Checked before the cluster is used to form an offset, so a damaged pointer never causes a
    // read outside the data area the boot sector describes.
    if (cluster > volume.last_cluster) {
      return fail("config partition FAT points at cluster " + std::to_string(cluster) + ", beyond the volume's last (" +
                  std::to_string(volume.last_cluster) + ")");
    }
    // A cluster already read means the chain has looped; the loop is reported at the first cluster
    // seen twice.
    if (!seen.insert(cluster).second) {
      return fail("config partition FAT chain loops back to cluster " + std::to_string(cluster));
    }
    // Cluster 2 is the first cluster of the data area. With 512-byte clusters, cluster 5 therefore
    // begins 1536 bytes after data_start.
    const std::uint64_t at = volume.data_start + std::uint64_t{cluster - 2} * volume.cluster_bytes;
    auto data = read_exact(volume.fd, volume.start + at, volume.cluster_bytes);
    if (!data) return std::move(data).take_error();
    bytes += *data;
    // Only the first FAT copy, which starts at fat_start, is consulted; each entry is 4 bytes at
    // cluster * 4.
    auto entry = read_exact(volume.fd, volume.start + volume.fat_start + std::uint64_t{cluster} * 4, 4);
    if (!entry) return std::move(entry).take_error();
    // Only the low 28 bits of a FAT32 entry name the next cluster, so the top 4 bits are dropped
    // before in_chain tests the value.
    cluster = le32(*entry, 0) & 0x0FFFFFFF;
  }
  return bytes;
}

// Encodes one scalar in 1 to 4 UTF-8 bytes according to its range; for example, U+00E9 becomes C3
// A9.
void append_utf8(std::string& out, char32_t scalar) {
  if (scalar < 0x80) {
    out += static_cast<char>(scalar);
  } else if (scalar < 0x800) {
    out += static_cast<char>(0xC0 | scalar >> 6);
    out += static_cast<char>(0x80 | (scalar & 0x3F));
  } else if (scalar < 0x10000) {
    out += static_cast<char>(0xE0 | scalar >> 12);
    out += static_cast<char>(0x80 | (scalar >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (scalar & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | scalar >> 18);
    out += static_cast<char>(0x80 | (scalar >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (scalar >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (scalar & 0x3F));
  }
}

// UTF-16 as UTF-8, an unpaired surrogate becoming U+FFFD.
std::string utf16_to_utf8(const std::vector<std::uint16_t>& units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const std::uint16_t unit = units[i];
    // A high surrogate followed by a low one becomes one scalar. For example, D83D DE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, unit);
    }
  }
  return out;
}

// The text of one long-name record: its 13 code units up to the first end
// mark (0x0000) or padding (0xFFFF).
std::string long_name_part(std::string_view record) {
  // Byte positions of the 13 UTF-16 units, in three runs of 5, 6 and 2 that skip the record's
  // attribute, type, checksum and cluster bytes.
  static constexpr std::size_t kUnitOffsets[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  std::vector<std::uint16_t> units;
  for (const std::size_t at : kUnitOffsets) {
    const auto unit = static_cast<std::uint16_t>(le16(record, at));
    // Units after the first end mark or padding are ignored, even where they are not padding.
    if (unit == 0x0000 || unit == 0xFFFF) break;
    units.push_back(unit);
  }
  return utf16_to_utf8(units);
}

std::string trim_end(std::string_view text) {
  // A string made only of whitespace has no such position and comes back empty.
  const auto end = text.find_last_not_of(" \t\n\r\v\f");
  return std::string(end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1));
}

std::string short_name(std::string_view record) {
  // An 8.3 name is 8 space-padded base bytes and 3 extension bytes. The dot is added only when an
  // extension remains, so "README" with a blank extension stays "README".
  const std::string base = trim_end(lossy_utf8(record.substr(0, 8)));
  const std::string extension = trim_end(lossy_utf8(record.substr(8, 3)));
  return extension.empty() ? base : base + "." + extension;
}

}  // namespace

Result<std::string> read_fat_root_file(int fd, std::uint64_t partition_offset, std::string_view label,
                                       std::string_view name) {
  auto volume = read_volume(fd, partition_offset, label);
  if (!volume) return std::move(volume).take_error();
  // The root folder is read up to kRootDirectoryLimit bytes; a looping or out-of-range root chain
  // fails here, before any record is examined.
  auto root = read_chain(*volume, volume->root_cluster, kRootDirectoryLimit);
  if (!root) return std::move(root).take_error();
  const std::string lower_name = ascii_lower(name);
  // Long-name records seen since the last 8.3 or deleted record; they belong to the next 8.3
  // record.
  std::vector<std::pair<unsigned, std::string>> long_parts;  // (sequence number, text)
  for (std::size_t at = 0; at + kRecord <= root->size(); at += kRecord) {
    const std::string_view record = std::string_view(*root).substr(at, kRecord);
    const auto first = static_cast<unsigned char>(record[0]);
    const auto attributes = static_cast<unsigned char>(record[11]);
    // A record starting with 0x00 ends the listing, so records after it are never examined.
    if (first == 0x00) break;
    if (first == 0xE5) {
      // Dropping the pending pieces at a deleted record keeps a deleted file's leftover long-name
      // records from joining the next file's name.
      long_parts.clear();
      continue;
    }
    if (attributes == kLongName) {
      // The low 5 bits give the piece's place in the name; pieces are stored last-first, so they
      // are sorted before joining.
      long_parts.emplace_back(first & 0x1F, long_name_part(record));
      continue;
    }
    std::optional<std::string> long_name;
    if (!long_parts.empty()) {
      // For example, records numbered 2 then 1 are joined as piece 1 followed by piece 2.
      std::stable_sort(long_parts.begin(), long_parts.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      long_name.emplace();
      for (const auto& part : long_parts) *long_name += part.second;
      // Pieces are cleared here, before the label and folder test, so a skipped record's long name
      // never carries over to the next entry.
      long_parts.clear();
    }
    if (attributes & (kVolumeLabel | kDirectory)) continue;
    const std::string entry_name = long_name ? *long_name : short_name(record);
    // A different byte length rejects the entry without lowering it; otherwise both names are
    // compared in ASCII lower case.
    if (entry_name.size() != name.size() || ascii_lower(entry_name) != lower_name) continue;

    // The first cluster is split into a high half at byte 20 and a low half at byte 26.
    const std::uint32_t cluster = le16(record, 20) << 16 | le16(record, 26);
    const std::uint32_t size = le32(record, 28);
    // The size field is the byte limit for the walk. A size of 0 stops read_chain before any
    // cluster is read, so an empty file yields "".
    auto bytes = read_chain(*volume, cluster, size);
    if (!bytes) return std::move(bytes).take_error();
    // The chain ended, or hit the cluster cap, before size bytes were collected.
    if (bytes->size() < size) return fail("config file is truncated on the partition");
    // Drops the unused tail of the last cluster; 1500 bytes in 512-byte clusters are read as 1536
    // and cut back to 1500.
    bytes->resize(size);
    return std::move(*bytes);
  }
  // Reached when the listing ends or runs out of records without a match; folders and labels with
  // the wanted name also end here.
  return fail(std::string(name) + " not found in the " + std::string(label) + " partition");
}

}  // namespace kiln
