#pragma once

// The partitions of a disk, read from its own partition table (GPT or MBR).
// The kernel makes no partition nodes for loop devices here, and a disk's
// partitions are whatever is on the medium now, so we read them ourselves.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"

namespace kiln::standin {

struct Partition {
  unsigned number = 0;       // k of disk{N}s{k}: GPT entry index + 1; MBR slot 1–4, logical ones from 5
  std::uint64_t offset = 0;  // bytes from the start of the disk
  std::uint64_t size = 0;    // bytes
  std::string type;          // as the disk utility names it: "EFI", "Microsoft Basic Data", "Windows_FAT_32", …
  std::string name;          // GPT partition name; empty for MBR
};

struct PartitionTable {
  std::string scheme;  // "GUID_partition_scheme", "FDisk_partition_scheme", or empty when there is none
  std::vector<Partition> partitions;
};

// Reads up to `length` bytes at `offset` of the disk.
using ReadAt = std::function<Result<std::string>(std::uint64_t offset, std::size_t length)>;

// A disk without a recognisable table has an empty scheme and no partitions;
// only a failing read is an error.
Result<PartitionTable> read_partition_table(const ReadAt& read, std::uint64_t disk_size, unsigned sector_size);

}  // namespace kiln::standin
