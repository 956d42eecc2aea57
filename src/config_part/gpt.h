#pragma once

// Reading a GUID partition table from an image file: 512-byte sectors, the
// header at a given LBA, its entry array, and the small pieces the config
// partition surgery rests on.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace kiln {

inline constexpr std::uint64_t kSectorBytes = 512;

// Byte offsets of the header fields we use; the others are carried over as
// they are.
inline constexpr std::size_t kHeaderSizeAt = 12;
inline constexpr std::size_t kHeaderCrcAt = 16;
inline constexpr std::size_t kCurrentLbaAt = 24;
inline constexpr std::size_t kBackupLbaAt = 32;
inline constexpr std::size_t kFirstUsableLbaAt = 40;
inline constexpr std::size_t kLastUsableLbaAt = 48;
inline constexpr std::size_t kEntriesLbaAt = 72;
inline constexpr std::size_t kEntryCountAt = 80;
inline constexpr std::size_t kEntrySizeAt = 84;
inline constexpr std::size_t kEntriesCrcAt = 88;

// Byte offsets within one partition entry.
inline constexpr std::size_t kTypeGuidAt = 0;
inline constexpr std::size_t kUniqueGuidAt = 16;
inline constexpr std::size_t kFirstLbaAt = 32;
inline constexpr std::size_t kLastLbaAt = 40;
inline constexpr std::size_t kNameAt = 56;
inline constexpr std::size_t kNameUnits = 36;  // UTF-16LE code units, zero-padded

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
// CRC-32 of a whole entry array, as stored in the header.
std::uint32_t entries_crc(std::string_view entries);
bool entry_is_empty(std::string_view entry);
std::string entry_name(std::string_view entry);
// 16 random bytes with the version-4 and RFC 4122 variant bits of a GPT GUID.
std::array<std::uint8_t, 16> random_guid();

}  // namespace kiln
