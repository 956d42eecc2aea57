// What the diskutil stand-in reads off a stick to report it: the partition
// table (GPT or MBR, logical partitions included) and each partition's FAT
// boot sector, from whatever bytes the stick holds.

#include <set>
#include <string>

#include "fuzz/must.h"
#include "standins/fat_boot_sector.h"
#include "standins/partition_table.h"

using kiln::fuzz::must;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view disk(reinterpret_cast<const char*>(data), size);
  const kiln::standin::ReadAt read = [&](std::uint64_t offset, std::size_t length) -> kiln::Result<std::string> {
    if (offset > disk.size()) return std::string();
    return std::string(disk.substr(offset, length));
  };
  const auto table = kiln::standin::read_partition_table(read, size, 512);
  must(static_cast<bool>(table), "reading from memory never fails");
  must(!table->scheme.empty() || table->partitions.empty(), "partitions come only from a table");
  std::set<unsigned> numbers;
  for (const auto& partition : table->partitions) {
    must(partition.number >= 1 && numbers.insert(partition.number).second, "each partition has its own number");
    must(partition.size > 0 && partition.offset < size && partition.size <= size - partition.offset,
         "a partition lies inside the disk");
    if (const auto fat = kiln::standin::read_fat_boot_sector(disk.substr(partition.offset, 512))) {
      must(fat->kind == "FAT12" || fat->kind == "FAT16" || fat->kind == "FAT32", "a FAT kind is one of three");
      must(!fat->label.empty() && fat->label.back() != ' ', "a label is trimmed and never empty");
    }
  }
  return 0;
}
