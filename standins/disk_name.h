#pragma once

// Our names for disks: "/dev/disk{N}" where N is the kernel's diskseq of the
// disk, unique for the boot and new whenever the medium changes, so a name
// can never come to mean another stick. Partitions are "disk{N}s{k}"; raw
// access is spelt "/dev/rdisk{N}" as on macOS.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiln::standin {

struct DiskName {
  std::uint64_t seq = 0;
  std::optional<unsigned> partition;  // k of "disk{N}s{k}"
};

// Accepts "/dev/disk4", "disk4", "/dev/rdisk4", "disk4s1", "/dev/disk4s1".
std::optional<DiskName> parse_disk_name(std::string_view text);

std::string disk_identifier(std::uint64_t seq);                           // "disk4"
std::string partition_identifier(std::uint64_t seq, unsigned partition);  // "disk4s1"

}  // namespace kiln::standin
