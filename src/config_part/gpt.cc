/*
 * Reads and checks a GUID partition table from an image addressed in sectors of kSectorBytes, and
 * supplies helpers for its parts. read_gpt reads the header sector through read_at, requires the
 * signature, a sane header size and a matching header_crc, then bounds the entry size and count
 * before reading the entry array and checking entries_crc. The resulting Gpt holds the header
 * bytes, the entry array and its geometry. entry_is_empty, entry_name and random_guid work on
 * single entries.
 */
#include "config_part/gpt.h"

#include <sodium.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <limits>

#include "base/files.h"
#include "config_part/little_endian.h"

namespace kiln {
namespace {

constexpr std::uint64_t kMinHeaderSize = 92;
constexpr std::uint64_t kMaxHeaderSize = kSectorBytes;
constexpr std::uint64_t kMinEntrySize = 128;
// Real tables use 128-byte entries; the cap keeps a hostile header from
// asking for gigabytes (4096 × 4096 bytes at most).
constexpr std::uint64_t kMaxEntrySize = 4096;
constexpr std::uint64_t kMaxEntryCount = 4096;
constexpr std::uint64_t kMaxOffset = std::numeric_limits<off_t>::max();

std::uint32_t crc32_of(std::string_view bytes) {
  // zlib's CRC-32, started from 0, over the whole view.
  return static_cast<std::uint32_t>(::crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

void append_utf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

bool is_high_surrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

Result<std::string> read_at(int fd, std::uint64_t lba, std::size_t length) {
  const auto failed = [lba](const std::string& why) { return fail("read LBA " + std::to_string(lba) + ": " + why); };
  // Ensures lba * kSectorBytes + length fits in off_t before multiplying. Because of the floor
  // division, lba ≤ (max - length) / kSectorBytes implies lba * kSectorBytes ≤ max - length.
  if (length > kMaxOffset || lba > (kMaxOffset - length) / kSectorBytes) {
    return failed("beyond the largest file offset");
  }
  std::string bytes(length, '\0');
  std::size_t done = 0;
  while (done < length) {
    // Reads continue from lba * kSectorBytes + done until length bytes are in, retrying on EINTR
    // and failing on errors or end of file.
    const ssize_t got = ::pread(fd, bytes.data() + done, length - done, static_cast<off_t>(lba * kSectorBytes + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return failed(errno_text(errno));
    if (got == 0) return failed("the image ends before it");
    done += static_cast<std::size_t>(got);
  }
  return bytes;
}

Result<Gpt> read_gpt(int fd, std::uint64_t lba) {
  const std::string at = std::to_string(lba);
  auto sector = read_at(fd, lba, kSectorBytes);
  if (!sector) return std::move(sector).take_error();
  if (sector->compare(0, 8, "EFI PART") != 0) return fail("no GPT header at LBA " + at);
  const std::uint64_t size = load_le(*sector, kHeaderSizeAt, 4);
  // The header must fit in the sector just read and hold at least the 92 bytes whose fields are
  // loaded below.
  if (size < kMinHeaderSize || size > kMaxHeaderSize) return fail("odd GPT header size " + std::to_string(size));

  Gpt gpt;
  // Only size bytes form the header, because the CRC covers exactly those bytes.
  gpt.header = sector->substr(0, size);
  if (load_le(gpt.header, kHeaderCrcAt, 4) != header_crc(gpt.header)) {
    return fail("GPT header CRC mismatch at LBA " + at);
  }
  const std::uint64_t count = load_le(gpt.header, kEntryCountAt, 4);
  const std::uint64_t entry_size = load_le(gpt.header, kEntrySizeAt, 4);
  // At least one entry is required, and the caps limit the array to 4096 × 4096 bytes.
  if (entry_size < kMinEntrySize || entry_size > kMaxEntrySize || count < 1 || count > kMaxEntryCount) {
    return fail("unsupported GPT entry table");
  }
  gpt.entry_count = static_cast<std::uint32_t>(count);
  gpt.entry_size = static_cast<std::uint32_t>(entry_size);

  // The array is read from the LBA the header names, and its CRC is checked before the Gpt is
  // returned.
  auto entries = read_at(fd, load_le(gpt.header, kEntriesLbaAt, 8), count * entry_size);
  if (!entries) return std::move(entries).take_error();
  gpt.entries = std::move(*entries);
  if (entries_crc(gpt.entries) != load_le(gpt.header, kEntriesCrcAt, 4)) {
    return fail("GPT entry-array CRC mismatch (header at LBA " + at + ")");
  }
  return gpt;
}

std::uint32_t header_crc(std::string_view header) {
  // Works on a copy because the CRC field must read as zero while the header's CRC is computed;
  // the field is zeroed only as far as the header's length reaches.
  std::string copy(header);
  for (std::size_t i = kHeaderCrcAt; i < kHeaderCrcAt + 4 && i < copy.size(); ++i) copy[i] = '\0';
  return crc32_of(copy);
}

std::uint32_t entries_crc(std::string_view entries) { return crc32_of(entries); }

bool entry_is_empty(std::string_view entry) {
  // An entry with an all-zero type GUID is unused. The 16 bytes from kTypeGuidAt are read without
  // a size check, so callers must pass an entry that holds them.
  for (std::size_t i = kTypeGuidAt; i < kTypeGuidAt + 16; ++i) {
    if (entry[i] != '\0') return false;
  }
  return true;
}

std::string entry_name(std::string_view entry) {
  std::u16string units;
  // Collects at most kNameUnits UTF-16 units, stopping at the first zero unit or at the end of the
  // entry.
  for (std::size_t i = 0; i < kNameUnits && kNameAt + 2 * i + 2 <= entry.size(); ++i) {
    const auto unit = static_cast<char16_t>(load_le(entry, kNameAt + 2 * i, 2));
    if (unit == 0) break;
    units += unit;
  }
  std::string name;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const std::uint32_t unit = units[i];
    // Pairs become one scalar and any lone surrogate becomes U+FFFD, the same rule the FAT reader
    // applies to long names.
    if (is_high_surrogate(unit) && i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
      append_utf8(name, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      append_utf8(name, 0xFFFD);
    } else {
      append_utf8(name, unit);
    }
  }
  return name;
}

std::array<std::uint8_t, 16> random_guid() {
  std::array<std::uint8_t, 16> guid;
  // libsodium sets up its source on first use and aborts rather than hand
  // out weak bytes, so there is no failure to report.
  randombytes_buf(guid.data(), guid.size());
  // Sets version 4 in the high nibble of byte 7, which holds the version field in the GUID's
  // mixed-endian layout, and the RFC 4122 variant bits (10) in byte 8.
  guid[7] = static_cast<std::uint8_t>((guid[7] & 0x0F) | 0x40);
  guid[8] = static_cast<std::uint8_t>((guid[8] & 0x3F) | 0x80);
  return guid;
}

}  // namespace kiln
