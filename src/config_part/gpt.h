#pragma once

// Reading a GUID partition table from an image file: 512-byte sectors, the
// header at a given LBA, its entry array, and the small pieces the config
// partition surgery rests on.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace kiln {

inline constexpr std::uint64_t kSectorBytes = 512;

struct Gpt {
  std::string header;   // exactly header-size bytes
  std::string entries;  // entry count × entry size bytes
  std::uint32_t entry_count = 0;
  std::uint32_t entry_size = 0;
};

// `length` bytes at byte offset lba × 512 of an open file.
Result<std::string> read_at(int fd, std::uint64_t lba, std::size_t length);
// The GPT whose header lies at `lba`, with both CRCs checked.
Result<Gpt> read_gpt(int fd, std::uint64_t lba);
// CRC-32 of the header bytes with its own CRC field taken as zero.
std::uint32_t header_crc(std::string_view header);
bool entry_is_empty(std::string_view entry);
std::string entry_name(std::string_view entry);
// 16 random bytes with the version-4 and RFC 4122 variant bits of a GPT GUID.
std::array<std::uint8_t, 16> random_guid();

}  // namespace kiln
