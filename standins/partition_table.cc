/*
 * Finds a disk's partitions through a caller-supplied read callback, preferring a GPT and falling
 * back to an MBR with its chain of logical partitions. read_partition_table reads the first
 * sector. When that sector is no MBR or has a type-0xEE record, read_gpt tries the header at
 * sector 1, then the one at the last sector. Failing that, read_mbr lists primary records and
 * follows the extended boot records. Only read errors fail; a table that does not check out gives
 * fewer or no partitions. Offsets and sizes come out in bytes.
 */
#include "standins/partition_table.h"

#include <zlib.h>

#include <array>
#include <optional>
#include <set>

namespace kiln::standin {
namespace {

constexpr std::size_t kMbrSize = 512;
// GPT entry arrays are 16 KiB in practice; anything far larger is not a table.
constexpr std::uint64_t kMaxEntryArray = 1 << 20;
// Bounds a logical-partition chain that loops back on itself.
constexpr int kMaxLogicalPartitions = 128;

// Little-endian unsigned value of `width` bytes at `at`; the caller keeps at + width within bytes.
// Bytes 0x34 0x12 give 0x1234.
std::uint64_t le(const std::string& bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t(std::uint8_t(bytes[at + i])) << (8 * i);
  return value;
}

// zlib's CRC-32 of the whole string, the checksum the GPT header and entry array are compared
// with.
std::uint32_t crc(const std::string& bytes) {
  return static_cast<std::uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// The mixed-endian text form: the first three fields are stored little-endian.
std::string guid_text(const std::string& b) {
  static constexpr std::array<int, 16> order = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < order.size(); ++i) {
    // Dashes before the 5th, 7th, 9th and 11th bytes give the 8-4-4-4-12 hex-digit groups.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    const auto byte = std::uint8_t(b[order[i]]);
    text += hex[byte >> 4];
    text += hex[byte & 15];
  }
  return text;
}

std::string gpt_type_name(const std::string& guid) {
  if (guid == "C12A7328-F81F-11D2-BA4B-00A0C93EC93B") return "EFI";
  if (guid == "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7") return "Microsoft Basic Data";
  if (guid == "0FC63DAF-8483-4772-8E79-3D69D8477DE4") return "Linux Filesystem";
  if (guid == "0657FD6D-A4AB-43C4-84E5-0933C84B4F4F") return "Linux Swap";
  if (guid == "21686148-6449-6E6F-744E-656564454649") return "BIOS Boot";
  if (guid == "7C3457EF-0000-11AA-AA11-00306543ECAC") return "Apple_APFS";
  // An unknown type GUID is returned as its own text.
  return guid;
}

std::string mbr_type_name(std::uint8_t type) {
  switch (type) {
    case 0x01:
      return "DOS_FAT_12";
    case 0x04:
    case 0x06:
    case 0x0E:
      return "DOS_FAT_16";
    case 0x0B:
    case 0x0C:
      return "Windows_FAT_32";
    case 0x07:
      return "Windows_NTFS";
    case 0x82:
      return "Linux_Swap";
    case 0x83:
      return "Linux";
    case 0xEF:
      return "EFI";
    default: {
      static constexpr char hex[] = "0123456789ABCDEF";
      // Unknown types show as "0x" and two upper-case hex digits, so 0x2B gives "0x2B".
      return std::string("0x") + hex[type >> 4] + hex[type & 15];
    }
  }
}

// These types open a chain of extended boot records instead of naming a partition.
bool is_extended(std::uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

// UTF-16LE, up to the first zero code unit, as UTF-8.
std::string utf16le_name(const std::string& bytes) {
  std::string out;
  auto put = [&out](char32_t c) {
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  };
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto unit = static_cast<char32_t>(le(bytes, i, 2));
    if (unit == 0) break;
    // A high surrogate is joined with the following unit only when two more bytes exist and that
    // unit is a low surrogate; D83D then DE00 gives 0x1F600.
    if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
      const auto low = static_cast<char32_t>(le(bytes, i + 2, 2));
      if (low >= 0xDC00 && low < 0xE000) {
        put(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    // Any lone surrogate becomes U+FFFD; an odd last byte is never read.
    put(unit >= 0xD800 && unit < 0xE000 ? U'\uFFFD' : unit);
  }
  return out;
}

Result<std::string> read_exactly(const ReadAt& read, std::uint64_t offset, std::size_t length) {
  auto bytes = read(offset, length);
  // A short read becomes an empty string, which the size checks in read_gpt and mbr_records then
  // reject.
  if (bytes && bytes->size() != length) return std::string();  // past the end: nothing there
  return bytes;
}

// The GPT whose header is at `lba`, when its header and entries check out.
Result<std::optional<PartitionTable>> read_gpt(const ReadAt& read, std::uint64_t lba, std::uint64_t disk_size,
                                               unsigned sector_size) {
  const std::optional<PartitionTable> none;
  auto header = read_exactly(read, lba * sector_size, sector_size);
  if (!header) return std::move(header).take_error();
  if (header->size() < 92 || header->compare(0, 8, "EFI PART") != 0) return none;
  const std::uint64_t header_size = le(*header, 12, 4);
  if (header_size < 92 || header_size > sector_size) return none;
  std::string checked = header->substr(0, header_size);
  // The header's CRC is computed with its own CRC field zeroed, and over header_size bytes only.
  checked.replace(16, 4, 4, '\0');
  // The header must also name its own position, so a header read at the last sector must say it
  // lives there.
  if (crc(checked) != le(*header, 16, 4) || le(*header, 24, 8) != lba) return none;

  const std::uint64_t entries_lba = le(*header, 72, 8);
  const std::uint64_t count = le(*header, 80, 4);
  const std::uint64_t entry_size = le(*header, 84, 4);
  // count and entry_size are each at most 32 bits, so their product cannot overflow 64 bits; the
  // bound keeps the read to at most 1 MiB.
  if (entry_size < 128 || count * entry_size > kMaxEntryArray) return none;
  auto entries = read_exactly(read, entries_lba * sector_size, count * entry_size);
  if (!entries) return std::move(entries).take_error();
  if (entries->size() != count * entry_size || crc(*entries) != le(*header, 88, 4)) return none;

  PartitionTable table{"GUID_partition_scheme", {}};
  const std::uint64_t disk_sectors = disk_size / sector_size;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::string entry = entries->substr(i * entry_size, entry_size);
    if (entry.find_first_not_of('\0', 0) >= 16) continue;  // all-zero type: unused
    const std::uint64_t first = le(entry, 32, 8);
    const std::uint64_t last = le(entry, 40, 8);
    // Entries starting at sector 0, ending before they start or ending past the disk are skipped.
    if (first == 0 || last < first || last >= disk_sectors) continue;
    // Numbers follow the entry's slot, so skipped slots leave gaps. With 512-byte sectors, first
    // 2048 and last 4095 give offset 1048576 and size 1048576. The name is the 72 bytes from
    // offset 56, which lie inside the 128-byte minimum entry.
    table.partitions.push_back({static_cast<unsigned>(i + 1), first * sector_size, (last - first + 1) * sector_size,
                                gpt_type_name(guid_text(entry.substr(0, 16))), utf16le_name(entry.substr(56, 72))});
  }
  return std::optional<PartitionTable>(std::move(table));
}

struct MbrRecord {
  std::uint8_t type;
  std::uint64_t start;  // sectors
  std::uint64_t count;  // sectors
};

// The four records of an MBR or EBR; none when the sector is not one.
std::optional<std::array<MbrRecord, 4>> mbr_records(const std::string& sector) {
  if (sector.size() < kMbrSize || std::uint8_t(sector[510]) != 0x55 || std::uint8_t(sector[511]) != 0xAA) {
    return std::nullopt;
  }
  std::array<MbrRecord, 4> records;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t at = 446 + 16 * i;
    const auto boot = std::uint8_t(sector[at]);
    if (boot != 0x00 && boot != 0x80) return std::nullopt;  // boot code, not a table (a bare FAT volume, say)
    records[i] = {std::uint8_t(sector[at + 4]), le(sector, at + 8, 4), le(sector, at + 12, 4)};
  }
  return records;
}

// A record that reaches past the disk's end (an image written to a smaller
// stick, a damaged table) names no partition of this disk, as in a GPT.
bool inside(std::uint64_t start, std::uint64_t count, std::uint64_t disk_sectors) {
  // Compares count with the room left rather than adding start + count, which could overflow;
  // start is checked first so the subtraction cannot wrap.
  return start < disk_sectors && count <= disk_sectors - start;
}

Result<PartitionTable> read_mbr(const ReadAt& read, const std::array<MbrRecord, 4>& records, std::uint64_t disk_size,
                                unsigned sector_size) {
  PartitionTable table{"FDisk_partition_scheme", {}};
  const std::uint64_t disk_sectors = disk_size / sector_size;
  std::optional<std::uint64_t> extended_start;
  for (unsigned i = 0; i < 4; ++i) {
    const auto& r = records[i];
    if (r.type == 0 || r.count == 0) continue;
    if (is_extended(r.type)) {
      // When several records are extended, the last one found is followed.
      extended_start = r.start;
      continue;
    }
    if (!inside(r.start, r.count, disk_sectors)) continue;
    table.partitions.push_back({i + 1, r.start * sector_size, r.count * sector_size, mbr_type_name(r.type), ""});
  }
  if (!extended_start) return table;

  // Logical partitions: a chain of extended boot records, each pointing at the next.
  std::set<std::uint64_t> seen;
  std::uint64_t ebr = *extended_start;
  // Logical partitions are numbered from 5, and seen stops the walk at the first EBR visited
  // twice.
  for (unsigned number = 5; number < 5 + kMaxLogicalPartitions && seen.insert(ebr).second; ++number) {
    auto sector = read_exactly(read, ebr * sector_size, kMbrSize);
    if (!sector) return std::move(sector).take_error();
    const auto links = mbr_records(*sector);
    if (!links) break;
    const auto& logical = (*links)[0];
    // The first record of each EBR is relative to that EBR: an EBR at 1000 with start 63 puts the
    // partition at sector 1063.
    if (logical.type != 0 && logical.count != 0 && inside(ebr + logical.start, logical.count, disk_sectors)) {
      table.partitions.push_back(
          {number, (ebr + logical.start) * sector_size, logical.count * sector_size, mbr_type_name(logical.type), ""});
    }
    const auto& next = (*links)[1];
    if (!is_extended(next.type) || next.start == 0) break;
    // The second record links to the next EBR relative to the extended partition's start: start
    // 5000 there, with the extended partition at 1000, means the EBR at 6000.
    ebr = *extended_start + next.start;
  }
  return table;
}

}  // namespace

Result<PartitionTable> read_partition_table(const ReadAt& read, std::uint64_t disk_size, unsigned sector_size) {
  // Sectors under 512 bytes, or a disk smaller than two sectors, give an empty table without any
  // read.
  if (sector_size < kMbrSize || disk_size < 2ull * sector_size) return PartitionTable{};
  auto first = read_exactly(read, 0, kMbrSize);
  if (!first) return std::move(first).take_error();
  const auto records = mbr_records(*first);

  // A GPT is sought when the first sector is no MBR, or when any of its records has type 0xEE.
  bool protective = !records;  // no MBR at all: a bare GPT is still worth a look
  if (records) {
    for (const auto& r : *records) protective = protective || r.type == 0xEE;
  }
  if (protective) {
    // The backup header at the disk's last sector stands in for a damaged primary.
    for (const std::uint64_t lba : {std::uint64_t{1}, disk_size / sector_size - 1}) {
      auto gpt = read_gpt(read, lba, disk_size, sector_size);
      if (!gpt) return std::move(gpt).take_error();
      // The first header that checks out wins; a read error stops the search.
      if (*gpt) return std::move(**gpt);
    }
  }
  if (!records) return PartitionTable{};
  // When no GPT checks out, an MBR is still read as a plain one.
  return read_mbr(read, *records, disk_size, sector_size);
}

}  // namespace kiln::standin
