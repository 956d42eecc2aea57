#pragma once

// How much a FAT volume can still take, counted from its allocation table,
// as the disk utility reports "Volume Free Space:". A FUSE mount's own
// statistics cannot tell (fusefat reports no blocks at all).

#include <cstdint>
#include <optional>

#include "standins/partition_table.h"

namespace kiln::standin {

// `read` reads the volume (offsets from its first byte). None when it is no
// FAT volume we can count, or cannot be read.
std::optional<std::uint64_t> fat_free_bytes(const ReadAt& read);

}  // namespace kiln::standin
