#include "config_part/config_partition.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "base/files.h"
#include "config_part/gpt.h"
#include "config_part/little_endian.h"
#include "config_part/owned_fd.h"

namespace kiln {
namespace {

constexpr std::string_view kConfigName = "BLOS-CONFIG";
// Linux filesystem data, 0FC63DAF-8483-4772-8E79-3D69D8477DE4, in its on-disk byte order.
constexpr std::array<std::uint8_t, 16> kLinuxDataGuid = {0xAF, 0x3D, 0xC6, 0x0F, 0x83, 0x84, 0x72, 0x47,
                                                         0x8E, 0x79, 0x3D, 0x69, 0xD8, 0x47, 0x7D, 0xE4};
constexpr std::uint64_t kAlignment = 2048;  // 1 MiB, what partitioning tools align to
constexpr std::size_t kMbrRecordsAt = 446;
constexpr std::size_t kMbrRecordBytes = 16;
constexpr std::size_t kMbrTypeAt = 4;
constexpr std::size_t kMbrSizeAt = 12;
constexpr std::uint8_t kProtectiveType = 0xEE;
constexpr std::uint8_t kFat32LbaType = 0x0C;
constexpr std::size_t kMbrStartAt = 8;
// File offsets are signed 64-bit numbers.
constexpr std::uint64_t kMaxSectors = std::numeric_limits<off_t>::max() / kSectorBytes;
constexpr std::size_t kChunkBytes = 1 << 20;

std::uint64_t u64_at(std::string_view bytes, std::size_t at) { return load_le(bytes, at, 8); }

std::string_view entry_at(const Gpt& gpt, std::size_t index) {
  return std::string_view(gpt.entries).substr(index * gpt.entry_size, gpt.entry_size);
}

std::uint64_t sectors_for(std::uint64_t bytes) { return (bytes + kSectorBytes - 1) / kSectorBytes; }

Result<std::uint64_t> file_size(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return fail(errno_text(errno));
  return static_cast<std::uint64_t>(info.st_size);
}

Status write_at(int fd, std::uint64_t offset, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return fail(errno_text(errno));
    bytes.remove_prefix(static_cast<std::size_t>(put));
    offset += static_cast<std::uint64_t>(put);
  }
  return {};
}

std::string sealed(std::string header) {
  store_le(header, kHeaderCrcAt, header_crc(header), 4);
  return header;
}

// Where the pieces go once the checks have passed.
struct Layout {
  std::size_t slot = 0;
  std::uint64_t start = 0;
  std::uint64_t backup_entries = 0;
  std::uint64_t backup_header = 0;
};

// The existing partitions must be well formed and leave a free slot; returns
// the first empty slot. They may overlap each other (a hybrid ISO's EFI
// partition often lies inside its ISO 9660 one): the config partition goes
// after all of them and the surgery rewrites none of them.
Result<std::size_t> free_slot(const Gpt& gpt) {
  const std::uint64_t first_usable = u64_at(gpt.header, kFirstUsableLbaAt);
  const std::uint64_t last_usable = u64_at(gpt.header, kLastUsableLbaAt);
  std::optional<std::size_t> empty;
  for (std::size_t i = 0; i < gpt.entry_count; ++i) {
    const std::string_view entry = entry_at(gpt, i);
    if (entry_is_empty(entry)) {
      if (!empty) empty = i;
      continue;
    }
    if (entry_name(entry) == kConfigName) return fail("image already has an BLOS-CONFIG partition");
    const std::uint64_t first = u64_at(entry, kFirstLbaAt);
    const std::uint64_t last = u64_at(entry, kLastLbaAt);
    if (last > last_usable || first < first_usable) return fail("existing partition outside the GPT usable range");
    if (first > last) return fail("existing partition ends before it starts");
  }
  if (!empty) return fail("GPT entry table is full");
  return *empty;
}

// The config partition starts at the old end (the file's or the old backup
// header's, whichever lies further out), aligned; the new backup follows it.
Result<Layout> place(const Gpt& gpt, std::uint64_t total_sectors, std::size_t slot) {
  const std::uint64_t backup_lba = u64_at(gpt.header, kBackupLbaAt);
  const std::uint64_t last_usable = u64_at(gpt.header, kLastUsableLbaAt);
  if (backup_lba <= last_usable) return fail("old backup GPT overlaps the usable area");
  // The primary array is rewritten where it is, so it must not cover the
  // protective MBR, the header or any partition.
  const std::uint64_t entries_lba = u64_at(gpt.header, kEntriesLbaAt);
  const std::uint64_t array_sectors = sectors_for(std::uint64_t{gpt.entry_count} * gpt.entry_size);
  if (entries_lba < 2 || entries_lba + array_sectors > u64_at(gpt.header, kFirstUsableLbaAt)) {
    return fail("GPT entry array overlaps the header or the usable area");
  }
  const std::uint64_t room = kMaxSectors - (kAlignment - 1) - kConfigSectors - array_sectors - 1;
  if (backup_lba >= room || total_sectors > room) {
    return fail("old backup GPT LBA " + std::to_string(backup_lba) + " is out of range");
  }
  const std::uint64_t old_end = std::max(total_sectors, backup_lba + 1);
  Layout layout;
  layout.slot = slot;
  layout.start = (old_end + kAlignment - 1) / kAlignment * kAlignment;
  layout.backup_entries = layout.start + kConfigSectors;
  layout.backup_header = layout.backup_entries + array_sectors;
  return layout;
}

// Zeros from `first` up to the end of the file rounded up to whole sectors,
// so no stale backup GPT is left for a tool to find.
Status wipe_sectors(int fd, std::uint64_t first, std::uint64_t end) {
  const std::string zeros(kChunkBytes, '\0');
  for (std::uint64_t offset = first * kSectorBytes; offset < end * kSectorBytes;) {
    const std::uint64_t length = std::min<std::uint64_t>(zeros.size(), end * kSectorBytes - offset);
    if (auto written = write_at(fd, offset, std::string_view(zeros).substr(0, length)); !written) return written;
    offset += length;
  }
  return {};
}

Status copy_fat_image(int fd, const std::string& fat_image, std::uint64_t start) {
  const auto failed = [](const std::string& why) { return fail("copy FAT image: " + why); };
  OwnedFd in(::open(fat_image.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return failed(errno_text(errno));
  std::string buffer(kChunkBytes, '\0');
  for (std::uint64_t done = 0; done < kConfigBytes;) {
    const ssize_t got = ::read(in.get(), buffer.data(), std::min<std::uint64_t>(buffer.size(), kConfigBytes - done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return failed(errno_text(errno));
    if (got == 0) return failed("the file became shorter while it was copied");
    auto written = write_at(fd, start * kSectorBytes + done, std::string_view(buffer).substr(0, got));
    if (!written) return failed(written.error());
    done += static_cast<std::uint64_t>(got);
  }
  return {};
}

std::string config_entry(std::size_t entry_size, std::uint64_t start) {
  std::string entry(entry_size, '\0');
  entry.replace(kTypeGuidAt, 16, reinterpret_cast<const char*>(kLinuxDataGuid.data()), 16);
  const auto guid = random_guid();
  entry.replace(kUniqueGuidAt, 16, reinterpret_cast<const char*>(guid.data()), 16);
  store_le(entry, kFirstLbaAt, start, 8);
  store_le(entry, kLastLbaAt, start + kConfigSectors - 1, 8);
  for (std::size_t i = 0; i < kConfigName.size(); ++i) {
    store_le(entry, kNameAt + 2 * i, static_cast<std::uint8_t>(kConfigName[i]), 2);
  }
  return entry;
}

std::size_t mbr_record(std::size_t index) { return kMbrRecordsAt + index * kMbrRecordBytes; }

bool has_protective_record(std::string_view mbr) {
  for (std::size_t i = 0; i < 4; ++i) {
    if (static_cast<std::uint8_t>(mbr[mbr_record(i) + kMbrTypeAt]) == kProtectiveType) return true;
  }
  return false;
}

// A record with no type and no sectors describes nothing.
std::optional<std::size_t> free_mbr_record(std::string_view mbr) {
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t at = mbr_record(i);
    if (mbr[at + kMbrTypeAt] == 0 && load_le(mbr, at + kMbrSizeAt, 4) == 0) return i;
  }
  return std::nullopt;
}

// A hybrid MBR without a protective record is what Linux, macOS and
// firmware read in place of the GPT (xorriso's -isohybrid-gpt-basdat
// layouts): the config partition needs a record of its own there, or
// nothing on the stick would find it, not the installer, not a scrub.
void add_config_record(std::string& mbr, std::size_t index, std::uint64_t start) {
  std::string record(kMbrRecordBytes, '\0');
  // No CHS address: the partition is reached by LBA only.
  for (const std::size_t at : {std::size_t{1}, std::size_t{5}}) record.replace(at, 3, "\xFE\xFF\xFF");
  record[kMbrTypeAt] = static_cast<char>(kFat32LbaType);
  store_le(record, kMbrStartAt, start, 4);
  store_le(record, kMbrSizeAt, kConfigSectors, 4);
  mbr.replace(mbr_record(index), kMbrRecordBytes, record);
}

// The protective records must cover the grown disk; a hybrid MBR's other
// records describe partitions that did not move.
void grow_protective_records(std::string& mbr, std::uint64_t backup_header) {
  const std::uint64_t size = std::min<std::uint64_t>(backup_header, 0xFFFFFFFF);
  for (std::size_t record = kMbrRecordsAt; record < kMbrRecordsAt + 4 * kMbrRecordBytes; record += kMbrRecordBytes) {
    if (static_cast<std::uint8_t>(mbr[record + kMbrTypeAt]) == kProtectiveType) {
      store_le(mbr, record + kMbrSizeAt, size, 4);
    }
  }
}

Status write_tables(int fd, const Gpt& primary, const Layout& layout, std::string mbr) {
  std::string entries = primary.entries;
  entries.replace(layout.slot * primary.entry_size, primary.entry_size, config_entry(primary.entry_size, layout.start));
  const std::uint32_t crc = entries_crc(entries);
  const std::uint64_t last_usable = layout.start + kConfigSectors - 1;

  std::string backup = primary.header;
  store_le(backup, kCurrentLbaAt, layout.backup_header, 8);
  store_le(backup, kBackupLbaAt, 1, 8);
  store_le(backup, kLastUsableLbaAt, last_usable, 8);
  store_le(backup, kEntriesLbaAt, layout.backup_entries, 8);
  store_le(backup, kEntriesCrcAt, crc, 4);
  backup = sealed(std::move(backup));
  backup.resize(kSectorBytes, '\0');
  if (auto written = write_at(fd, layout.backup_entries * kSectorBytes, entries); !written) return written;
  if (auto written = write_at(fd, layout.backup_header * kSectorBytes, backup); !written) return written;

  std::string header = primary.header;
  store_le(header, kBackupLbaAt, layout.backup_header, 8);
  store_le(header, kLastUsableLbaAt, last_usable, 8);
  store_le(header, kEntriesCrcAt, crc, 4);
  header = sealed(std::move(header));
  const std::uint64_t entries_lba = u64_at(primary.header, kEntriesLbaAt);
  if (auto written = write_at(fd, entries_lba * kSectorBytes, entries); !written) return written;
  auto sector = read_at(fd, 1, kSectorBytes);
  if (!sector) return std::move(sector).take_error();
  sector->replace(0, header.size(), header);
  if (auto written = write_at(fd, kSectorBytes, *sector); !written) return written;

  grow_protective_records(mbr, layout.backup_header);
  if (!has_protective_record(mbr)) add_config_record(mbr, *free_mbr_record(mbr), layout.start);
  return write_at(fd, 0, mbr);
}

// Flushes what the surgery wrote: the sectors before the first usable LBA
// (protective MBR, primary header and entries) and everything from the old
// backup area on. The cloned bytes between are the installer's own; flushing
// them too would write the whole image out once more (0.9 s of 2.1 s for a
// 2 GiB image) for a temporary file that is read straight back.
Status flush_written(int fd, std::uint64_t first_usable, std::uint64_t tail_start) {
  constexpr unsigned kWriteAndWait = SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
  if (::sync_file_range(fd, 0, static_cast<off64_t>(first_usable * kSectorBytes), kWriteAndWait) != 0 ||
      ::sync_file_range(fd, static_cast<off64_t>(tail_start * kSectorBytes), 0, kWriteAndWait) != 0) {
    return fail(errno_text(errno));
  }
  return {};
}

// What the checks found: the surgery's inputs.
struct Plan {
  std::string mbr;
  Gpt primary;
  Layout layout;
  std::uint64_t total_sectors = 0;
};

// Every check, before anything is written.
Result<Plan> plan_surgery(int fd) {
  auto size = file_size(fd);
  if (!size) return std::move(size).take_error();
  Plan plan;
  plan.total_sectors = sectors_for(*size);

  auto mbr = read_at(fd, 0, kSectorBytes);
  if (!mbr) return std::move(mbr).take_error();
  if (static_cast<std::uint8_t>((*mbr)[510]) != 0x55 || static_cast<std::uint8_t>((*mbr)[511]) != 0xAA) {
    return fail("image has no MBR signature");
  }
  plan.mbr = std::move(*mbr);
  // Only the primary GPT is trusted; the backup is replaced wholesale.
  auto primary = read_gpt(fd, 1);
  if (!primary) return std::move(primary).take_error();
  plan.primary = std::move(*primary);
  auto slot = free_slot(plan.primary);
  if (!slot) return std::move(slot).take_error();
  auto layout = place(plan.primary, plan.total_sectors, *slot);
  if (!layout) return std::move(layout).take_error();
  plan.layout = *layout;
  if (!has_protective_record(plan.mbr)) {
    if (!free_mbr_record(plan.mbr)) {
      return fail("the image's MBR names four partitions and no GPT, so no record is left to show the install "
                  "settings partition to the installer");
    }
    if (layout->start + kConfigSectors > 0xFFFFFFFF) {
      return fail("the install settings partition would lie beyond what the image's MBR can address");
    }
  }
  return plan;
}

}  // namespace

Status check_config_partition_fits(const std::string& image) {
  OwnedFd fd(::open(image.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail("open " + image + ": " + errno_text(errno));
  auto plan = plan_surgery(fd.get());
  if (!plan) return std::move(plan).take_error();
  return {};
}

Result<ConfigPlacement> add_config_partition(const std::string& composite, const std::string& fat_image,
                                             const std::function<void(std::uint64_t first_lba)>& before_writing) {
  struct stat fat_info;
  if (::stat(fat_image.c_str(), &fat_info) != 0) return fail(errno_text(errno));
  if (static_cast<std::uint64_t>(fat_info.st_size) != kConfigBytes) {
    return fail("config FAT image must be " + std::to_string(kConfigBytes) + " bytes, got " +
                std::to_string(fat_info.st_size));
  }

  OwnedFd fd(::open(composite.c_str(), O_RDWR | O_CLOEXEC));
  if (fd.get() < 0) return fail("open " + composite + ": " + errno_text(errno));
  auto plan = plan_surgery(fd.get());
  if (!plan) return std::move(plan).take_error();
  const Gpt& primary = plan->primary;
  const Layout& layout = plan->layout;
  const std::uint64_t total_sectors = plan->total_sectors;

  // Every check has passed; from here on the image changes.
  if (before_writing) before_writing(layout.start);
  const std::uint64_t last_usable = u64_at(primary.header, kLastUsableLbaAt);
  if (last_usable + 1 < total_sectors) {
    auto wiped = wipe_sectors(fd.get(), last_usable + 1, total_sectors);
    if (!wiped) return std::move(wiped).take_error();
  }
  const std::uint64_t new_total = layout.backup_header + 1;
  // A length change rather than written zeros: the gap stays sparse.
  if (::ftruncate(fd.get(), static_cast<off_t>(new_total * kSectorBytes)) != 0) return fail(errno_text(errno));
  if (auto copied = copy_fat_image(fd.get(), fat_image, layout.start); !copied) return std::move(copied).take_error();
  if (auto written = write_tables(fd.get(), primary, layout, std::move(plan->mbr)); !written) {
    return std::move(written).take_error();
  }
  const std::uint64_t first_usable = u64_at(primary.header, kFirstUsableLbaAt);
  if (auto flushed = flush_written(fd.get(), first_usable, std::min(last_usable + 1, total_sectors)); !flushed) {
    return std::move(flushed).take_error();
  }
  if (fd.close() != 0) return fail(errno_text(errno));

  return ConfigPlacement{.first_lba = layout.start,
                         .sector_count = kConfigSectors,
                         .backup_entries_lba = layout.backup_entries,
                         .backup_header_lba = layout.backup_header,
                         .total_sectors = new_total,
                         .slot = layout.slot};
}

std::optional<std::uint64_t> config_partition_start(const Gpt& table) {
  for (std::size_t i = 0; i < table.entry_count; ++i) {
    const std::string_view entry = entry_at(table, i);
    if (!entry_is_empty(entry) && entry_name(entry) == kConfigName) return u64_at(entry, kFirstLbaAt);
  }
  return std::nullopt;
}

Result<ConfigPlacement> verify_composite(const std::string& composite) {
  OwnedFd fd(::open(composite.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail(errno_text(errno));
  auto size = file_size(fd.get());
  if (!size) return std::move(size).take_error();

  auto primary = read_gpt(fd.get(), 1);
  if (!primary) return std::move(primary).take_error();
  const std::uint64_t backup_lba = u64_at(primary->header, kBackupLbaAt);
  if (backup_lba >= kMaxSectors || (backup_lba + 1) * kSectorBytes != *size) {
    return fail("backup GPT at LBA " + std::to_string(backup_lba) + " is not the last sector of a " +
                std::to_string(*size) + "-byte image");
  }
  auto backup = read_gpt(fd.get(), backup_lba);
  if (!backup) return std::move(backup).take_error();
  if (primary->entries != backup->entries) return fail("primary and backup entry arrays differ");
  if (u64_at(backup->header, kBackupLbaAt) != 1 || u64_at(backup->header, kCurrentLbaAt) != backup_lba) {
    return fail("backup header does not point back at the primary");
  }

  const std::uint64_t last_usable = u64_at(primary->header, kLastUsableLbaAt);
  std::size_t partitions = 0;
  std::optional<std::size_t> config;
  for (std::size_t i = 0; i < primary->entry_count; ++i) {
    const std::string_view entry = entry_at(*primary, i);
    if (entry_is_empty(entry)) continue;
    ++partitions;
    if (u64_at(entry, kLastLbaAt) > last_usable) return fail("a partition ends beyond the last usable LBA");
    if (u64_at(entry, kFirstLbaAt) > u64_at(entry, kLastLbaAt)) return fail("a partition ends before it starts");
    if (entry_name(entry) != kConfigName) continue;
    if (!std::equal(kLinuxDataGuid.begin(), kLinuxDataGuid.end(), entry.begin() + kTypeGuidAt,
                    [](std::uint8_t want, char have) { return want == static_cast<std::uint8_t>(have); })) {
      return fail("config partition has the wrong type GUID");
    }
    config = i;
  }
  if (!config) return fail("no BLOS-CONFIG partition");
  if (partitions != 3) {
    return fail("expected 3 partitions (ISO9660, ESP, config), found " + std::to_string(partitions));
  }

  const std::string_view entry = entry_at(*primary, *config);
  const std::uint64_t first = u64_at(entry, kFirstLbaAt);
  return ConfigPlacement{.first_lba = first,
                         .sector_count = u64_at(entry, kLastLbaAt) - first + 1,
                         .backup_entries_lba = u64_at(backup->header, kEntriesLbaAt),
                         .backup_header_lba = backup_lba,
                         .total_sectors = backup_lba + 1,
                         .slot = *config};
}

}  // namespace kiln
