#pragma once

// A FAT32 reader for one file in the root folder of a volume that starts at
// a byte offset of an open file: long names, deleted records, and cluster
// chains bounded so that a damaged FAT cannot make it loop.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace kiln {

// `label` is the volume label the boot sector must carry; `name` is matched
// ignoring ASCII case.
Result<std::string> read_fat_root_file(int fd, std::uint64_t partition_offset, std::string_view label,
                                       std::string_view name);

}  // namespace kiln
