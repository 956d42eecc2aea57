#pragma once

// The disk image a GPT target reads. The first input byte says which headers
// to reseal (bit 0 the primary, bit 1 the backup it names): their entry-array
// and header CRCs are made right, so mutations reach the checks behind the CRCs.

#include <cstddef>
#include <cstdint>
#include <string>

#include "config_part/gpt.h"
#include "config_part/little_endian.h"

namespace kiln::fuzz {

inline void reseal(std::string& image, std::uint64_t lba) {
  if (lba > image.size() / kSectorBytes || (lba + 1) * kSectorBytes > image.size()) return;
  const std::size_t at = lba * kSectorBytes;
  const std::uint64_t header_size = load_le(image, at + kHeaderSizeAt, 4);
  if (header_size < kEntriesCrcAt + 4 || header_size > kSectorBytes) return;
  const std::uint64_t entries_at = load_le(image, at + kEntriesLbaAt, 8);
  const std::uint64_t length = load_le(image, at + kEntryCountAt, 4) * load_le(image, at + kEntrySizeAt, 4);
  if (entries_at <= image.size() / kSectorBytes && length <= image.size() - entries_at * kSectorBytes) {
    store_le(image, at + kEntriesCrcAt, entries_crc(std::string_view(image).substr(entries_at * kSectorBytes, length)),
             4);
  }
  store_le(image, at + kHeaderCrcAt, header_crc(std::string_view(image).substr(at, header_size)), 4);
}

inline std::string gpt_input(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return {};
  std::string image(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) reseal(image, 1);
  if ((data[0] & 2) && image.size() >= 2 * kSectorBytes) {
    reseal(image, load_le(image, kSectorBytes + kBackupLbaAt, 8));
  }
  return image;
}

}  // namespace kiln::fuzz
