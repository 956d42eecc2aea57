#pragma once

// The config partition added to a copy of the installer image: a third GPT
// partition, "BLOS-CONFIG", holding a 64 MiB FAT32 volume, placed after the
// image's old end with the backup GPT moved behind it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"
#include "config_part/gpt.h"

namespace kiln {

inline constexpr std::uint64_t kConfigSectors = 131072;
inline constexpr std::uint64_t kConfigBytes = 67108864;  // kConfigSectors × 512

struct ConfigPlacement {
  std::uint64_t first_lba = 0;
  std::uint64_t sector_count = 0;
  std::uint64_t backup_entries_lba = 0;
  std::uint64_t backup_header_lba = 0;
  std::uint64_t total_sectors = 0;  // the image is exactly this many sectors long
  std::size_t slot = 0;             // the config entry's index in the entry array
};

// Every check runs before the first write; a failed check leaves the image
// untouched. `composite` must be a fresh copy of the installer image and
// `fat_image` exactly kConfigBytes long. `before_writing` learns where the
// config partition will start before any byte of it is written, so that a
// failure part-way can still scrub it.
Result<ConfigPlacement> add_config_partition(const std::string& composite, const std::string& fat_image,
                                             const std::function<void(std::uint64_t first_lba)>& before_writing = {});
// The checks of add_config_partition alone, on the image a copy would be made
// of; reads only, so an unfit image is refused before it is copied.
Status check_config_partition_fits(const std::string& image);
// The first sector of the partition the table names BLOS-CONFIG, if any.
std::optional<std::uint64_t> config_partition_start(const Gpt& table);
// Reads only: both GPTs agree, the backup is the last sector, and there are
// exactly three partitions, one of them the config partition.
Result<ConfigPlacement> verify_composite(const std::string& composite);

}  // namespace kiln
