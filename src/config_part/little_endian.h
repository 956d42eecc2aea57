/*
 * Reads and writes little-endian unsigned integers of 1 to 8 bytes at a byte offset in a string.
 * Neither function checks bounds.
 */
#pragma once

// Little-endian integers inside on-disk structures held as byte strings.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kiln {

inline std::uint64_t load_le(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  // Walks from the highest byte down, shifting in each one, so bytes 34 12 with width 2 give
  // 0x1234.
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

inline void store_le(std::string& bytes, std::size_t at, std::uint64_t value, std::size_t width) {
  // Keeps only the low `width` bytes of value; higher bytes are dropped.
  for (std::size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace kiln
