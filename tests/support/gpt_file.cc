/*
 * Edits a GPT image file in place. Each read or write opens the path, does one positioned pread or
 * pwrite and closes it again, so no descriptor is held between calls. get and set handle
 * little-endian integers of up to 8 bytes at byte offsets. entry and backup_lba find locations
 * from header fields. reseal recomputes the entry-array CRC first and the header CRC last, because
 * the header CRC covers the array CRC field.
 */
#include "tests/support/gpt_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <stdexcept>

namespace kiln::testing {
namespace {

// Offsets of the standard's header fields, written out here rather than
// taken from the code under test.
constexpr std::uint64_t kSector = 512;
// Offsets are from the start of a header, which sits at header_lba × 512.
constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kHeaderCrc = 16;
constexpr std::size_t kBackupLba = 32;
constexpr std::size_t kEntriesLba = 72;
constexpr std::size_t kEntryCount = 80;
constexpr std::size_t kEntrySize = 84;
constexpr std::size_t kEntriesCrc = 88;

// zlib's CRC-32 seeded with 0, the CRC that GPT uses.
std::uint32_t crc(std::string_view bytes) {
  return static_cast<std::uint32_t>(::crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

}  // namespace

std::string GptFile::read(std::uint64_t offset, std::size_t length) const {
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("GptFile: cannot open " + path_);
  std::string bytes(length, '\0');
  // One pread; near the end of the file it returns fewer bytes, and the string is shrunk to what
  // came back.
  const ssize_t got = ::pread(fd, bytes.data(), length, static_cast<off_t>(offset));
  ::close(fd);
  if (got < 0) throw std::runtime_error("GptFile: cannot read " + path_);
  bytes.resize(static_cast<std::size_t>(got));
  return bytes;
}

// No O_CREAT or O_TRUNC, so only an existing file is changed and the bytes around the range stay.
void GptFile::write(std::uint64_t offset, std::string_view bytes) const {
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("GptFile: cannot open " + path_);
  const ssize_t put = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
  ::close(fd);
  // A short write counts as failure.
  if (put != static_cast<ssize_t>(bytes.size())) throw std::runtime_error("GptFile: cannot write " + path_);
}

std::uint64_t GptFile::size() const {
  struct stat info;
  if (::stat(path_.c_str(), &info) != 0) throw std::runtime_error("GptFile: cannot stat " + path_);
  return static_cast<std::uint64_t>(info.st_size);
}

std::string GptFile::bytes() const { return read(0, size()); }

std::uint64_t GptFile::get(std::uint64_t offset, std::size_t width) const {
  const std::string bytes = read(offset, width);
  if (bytes.size() != width) throw std::runtime_error("GptFile: field beyond the end of " + path_);
  std::uint64_t value = 0;
  // Built from the last byte down, so byte 0 ends lowest: the bytes 01 02 give 0x0201.
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | static_cast<std::uint8_t>(bytes[i]);
  return value;
}

void GptFile::set(std::uint64_t offset, std::uint64_t value, std::size_t width) const {
  std::string bytes(width, '\0');
  // Writes the low `width` bytes, lowest first; higher bits of value are dropped.
  for (std::size_t i = 0; i < width; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  write(offset, bytes);
}

std::uint64_t GptFile::entry(std::uint64_t header_lba, std::size_t slot) const {
  const std::uint64_t header = header_lba * kSector;
  // With the array at LBA 2 and 128-byte entries, slot 3 is at 2 × 512 + 3 × 128 = 1408.
  return get(header + kEntriesLba, 8) * kSector + slot * get(header + kEntrySize, 4);
}

// The primary header sits at LBA 1.
std::uint64_t GptFile::backup_lba() const { return get(kSector + kBackupLba, 8); }

void GptFile::reseal(std::uint64_t header_lba) const {
  const std::uint64_t header = header_lba * kSector;
  const std::uint64_t array = get(header + kEntriesLba, 8) * kSector;
  const std::uint64_t length = get(header + kEntryCount, 4) * get(header + kEntrySize, 4);
  // Skipped when the array reaches past the end of the file; the header is still resealed.
  if (array + length <= size()) set(header + kEntriesCrc, crc(read(array, length)), 4);
  reseal_header(header_lba);
}

void GptFile::reseal_header(std::uint64_t header_lba) const {
  const std::uint64_t header = header_lba * kSector;
  // The CRC covers the header-size bytes, with its own field zeroed while computing; zeroing stops
  // at the bytes actually read.
  std::string bytes = read(header, get(header + kHeaderSize, 4));
  for (std::size_t i = kHeaderCrc; i < kHeaderCrc + 4 && i < bytes.size(); ++i) bytes[i] = '\0';
  set(header + kHeaderCrc, crc(bytes), 4);
}

}  // namespace kiln::testing
