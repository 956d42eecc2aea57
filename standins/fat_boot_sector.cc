/*
 * Decides whether a sector is a FAT boot sector and, if so, which FAT kind and volume label it
 * carries. read_fat_boot_sector checks the jump byte, the 0x55 0xAA signature and the geometry
 * fields. It then works out the cluster count from the sector counts and reads the label from the
 * extended boot record; le decodes the little-endian fields and power_of_two guards the sizes.
 */
#include "standins/fat_boot_sector.h"

#include <cstdint>

namespace kiln::standin {
namespace {

// Little-endian value of `width` bytes (1, 2 or 4 here) starting at `at`; the 512-byte check in
// the caller keeps every read in range. For example, bytes 0x00 0x02 give 0x0200 = 512.
std::uint32_t le(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value |= std::uint32_t(std::uint8_t(bytes[at + i])) << (8 * i);
  return value;
}

bool power_of_two(std::uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

}  // namespace

std::optional<FatVolume> read_fat_boot_sector(std::string_view sector) {
  if (sector.size() < 512) return std::nullopt;
  const auto jump = std::uint8_t(sector[0]);
  if (jump != 0xEB && jump != 0xE9) return std::nullopt;
  if (std::uint8_t(sector[510]) != 0x55 || std::uint8_t(sector[511]) != 0xAA) return std::nullopt;

  const std::uint32_t bytes_per_sector = le(sector, 11, 2);
  const std::uint32_t sectors_per_cluster = le(sector, 13, 1);
  const std::uint32_t reserved = le(sector, 14, 2);
  const std::uint32_t fats = le(sector, 16, 1);
  const std::uint32_t root_entries = le(sector, 17, 2);
  // A zero 16-bit field means the count lives in the 32-bit field instead; the FAT size on the
  // next line follows the same rule with offsets 22 and 36.
  const std::uint32_t total = le(sector, 19, 2) != 0 ? le(sector, 19, 2) : le(sector, 32, 4);
  const std::uint32_t fat_size = le(sector, 22, 2) != 0 ? le(sector, 22, 2) : le(sector, 36, 4);
  if (bytes_per_sector < 512 || bytes_per_sector > 4096 || !power_of_two(bytes_per_sector)) return std::nullopt;
  if (!power_of_two(sectors_per_cluster) || reserved == 0 || fats == 0 || fat_size == 0) return std::nullopt;

  // The FAT kind is decided by the number of clusters, nothing else.
  const std::uint64_t root_sectors = (std::uint64_t(root_entries) * 32 + bytes_per_sector - 1) / bytes_per_sector;
  const std::uint64_t metadata = reserved + std::uint64_t(fats) * fat_size + root_sectors;
  // Refused here so the subtraction below cannot wrap around.
  if (total <= metadata) return std::nullopt;
  const std::uint64_t clusters = (total - metadata) / sectors_per_cluster;

  FatVolume volume;
  // For example, 4084 clusters is FAT12, 4085 is FAT16, and 65525 is FAT32.
  volume.kind = clusters < 4085 ? "FAT12" : clusters < 65525 ? "FAT16" : "FAT32";
  // The extended boot record (signature 0x29) sits later on FAT32.
  const std::size_t extended = volume.kind == "FAT32" ? 64 : 36;
  volume.label = "NO NAME";
  // Without the 0x29 signature the label field is not there, so the volume keeps "NO NAME". A
  // label made only of blanks or NULs keeps it too.
  if (std::uint8_t(sector[extended + 2]) == 0x29) {
    std::string_view label = sector.substr(extended + 7, 11);
    while (!label.empty() && (label.back() == ' ' || label.back() == '\0')) label.remove_suffix(1);
    if (!label.empty()) volume.label = std::string(label);
  }
  return volume;
}

}  // namespace kiln::standin
