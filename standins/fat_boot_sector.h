#pragma once

// Recognises a FAT volume from its boot sector, the way the disk utility
// reports "File System Personality:" and "Volume Name:".

#include <optional>
#include <string>
#include <string_view>

namespace kiln::standin {

struct FatVolume {
  std::string kind;   // "FAT12", "FAT16" or "FAT32", by cluster count
  std::string label;  // volume label, trailing blanks removed; "NO NAME" when unset
};

// `sector` is the volume's first 512 bytes (or more). None: not a FAT volume.
std::optional<FatVolume> read_fat_boot_sector(std::string_view sector);

}  // namespace kiln::standin
