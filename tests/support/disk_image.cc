#include "tests/support/disk_image.h"

#include <zlib.h>

#include <stdexcept>

namespace kiln::testing {
namespace {

constexpr std::size_t kSector = 512;
constexpr std::uint32_t kEntries = 128;
constexpr std::uint32_t kEntrySize = 128;
constexpr std::uint64_t kEntrySectors = kEntries * kEntrySize / kSector;

void put(std::string& bytes, std::size_t at, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint32_t crc(const std::string& bytes) {
  return static_cast<std::uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// On-disk bytes of a GUID's text form: the first three fields little-endian.
std::string guid_bytes(const std::string& text) {
  std::string hex;
  for (const char c : text) {
    if (c != '-') hex += c;
  }
  if (hex.size() != 32) throw std::invalid_argument("bad GUID " + text);
  std::string plain;
  for (std::size_t i = 0; i < 32; i += 2) plain += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  std::string bytes(16, '\0');
  for (int i = 0; i < 16; ++i) bytes[i] = plain[order[i]];
  return bytes;
}

std::string header(std::uint64_t current, std::uint64_t backup, std::uint64_t entries_lba, std::uint64_t total,
                   std::uint32_t entries_crc) {
  std::string h(92, '\0');
  h.replace(0, 8, "EFI PART");
  put(h, 8, 0x00010000, 4);  // revision 1.0
  put(h, 12, 92, 4);
  put(h, 24, current, 8);
  put(h, 32, backup, 8);
  put(h, 40, 2 + kEntrySectors, 8);
  put(h, 48, total - 2 - kEntrySectors, 8);
  h.replace(56, 16, guid_bytes("6E0B5E2A-5B1C-4D8A-9A51-0C3F3E8A7B11"));
  put(h, 72, entries_lba, 8);
  put(h, 80, kEntries, 4);
  put(h, 84, kEntrySize, 4);
  put(h, 88, entries_crc, 4);
  put(h, 16, crc(h), 4);
  return h;
}

}  // namespace

std::string gpt_image(std::uint64_t total_sectors, const std::vector<GptPartition>& partitions) {
  std::string image(total_sectors * kSector, '\0');
  image.replace(0, kSector, mbr_sector({{0xEE, 1, static_cast<std::uint32_t>(total_sectors - 1)}}));

  std::string entries(kEntries * kEntrySize, '\0');
  for (std::size_t i = 0; i < partitions.size(); ++i) {
    const auto& p = partitions[i];
    const std::size_t at = i * kEntrySize;
    entries.replace(at, 16, guid_bytes(p.type_guid));
    entries.replace(at + 16, 16, guid_bytes("A1B2C3D4-0000-4000-8000-00000000000" + std::to_string(i % 10)));
    put(entries, at + 32, p.first_lba, 8);
    put(entries, at + 40, p.first_lba + p.sectors - 1, 8);
    for (std::size_t c = 0; c < p.name.size() && c < 36; ++c) put(entries, at + 56 + 2 * c, std::uint8_t(p.name[c]), 2);
  }
  const std::uint32_t entries_crc = crc(entries);
  const std::uint64_t last = total_sectors - 1;
  const std::uint64_t backup_entries = last - kEntrySectors;
  image.replace(kSector, 92, header(1, last, 2, total_sectors, entries_crc));
  image.replace(2 * kSector, entries.size(), entries);
  image.replace(backup_entries * kSector, entries.size(), entries);
  image.replace(last * kSector, 92, header(last, 1, backup_entries, total_sectors, entries_crc));
  return image;
}

std::string mbr_sector(const std::vector<MbrRecord>& records) {
  if (records.size() > 4) throw std::invalid_argument("an MBR holds four records");
  std::string sector(kSector, '\0');
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::size_t at = 446 + 16 * i;
    sector[at + 4] = static_cast<char>(records[i].type);
    put(sector, at + 8, records[i].first_lba, 4);
    put(sector, at + 12, records[i].sectors, 4);
  }
  sector[510] = static_cast<char>(0x55);
  sector[511] = static_cast<char>(0xAA);
  return sector;
}

std::string mbr_image(std::uint64_t total_sectors, const std::vector<MbrRecord>& records) {
  std::string image(total_sectors * kSector, '\0');
  image.replace(0, kSector, mbr_sector(records));
  return image;
}

}  // namespace kiln::testing
