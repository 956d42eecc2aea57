#pragma once

// Partition tables written from scratch, for tests that need a disk image
// with 512-byte sectors: a GPT (protective MBR, both headers and entry
// arrays, CRCs right) or a classic MBR.

#include <cstdint>
#include <string>
#include <vector>

namespace kiln::testing {

struct GptPartition {
  std::uint64_t first_lba;
  std::uint64_t sectors;
  std::string type_guid;  // text form, "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"
  std::string name;       // ASCII
};

// A whole disk image of `total_sectors` sectors, zero outside the tables.
// Partitions take entries 0, 1, … of a 128-entry array.
std::string gpt_image(std::uint64_t total_sectors, const std::vector<GptPartition>& partitions);

inline constexpr const char* kBasicDataGuid = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";
inline constexpr const char* kEfiSystemGuid = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B";
inline constexpr const char* kLinuxDataGuid = "0FC63DAF-8483-4772-8E79-3D69D8477DE4";

struct MbrRecord {
  std::uint8_t type;
  std::uint32_t first_lba;
  std::uint32_t sectors;
};

// One 512-byte MBR (or extended boot record) with up to four records.
std::string mbr_sector(const std::vector<MbrRecord>& records);
// A whole disk image with that MBR in its first sector.
std::string mbr_image(std::uint64_t total_sectors, const std::vector<MbrRecord>& records);

}  // namespace kiln::testing
