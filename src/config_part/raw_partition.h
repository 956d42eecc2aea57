#pragma once

// A partition of a stick read or overwritten whole, past any file system,
// through the authorisation helper ("/dev/rdisk4s3" to read, "/dev/disk4s3"
// to write): what proves that settings are gone from the medium itself.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/tools.h"

namespace kiln {

// Every byte of `partition` ("/dev/disk4s3"), `size` bytes long.
Result<std::string> read_raw_partition(const Tools& tools, const std::string& partition, std::uint64_t size);

// Zeros over every byte of `partition`, `size` bytes long.
Status zero_raw_partition(const Tools& tools, const std::string& partition, std::uint64_t size);

// Whether `bytes` still holds any 16-byte piece of `document` (all of it,
// when it is shorter): what a scrub must have left none of.
bool holds_a_piece_of(std::string_view bytes, std::string_view document);

}  // namespace kiln
