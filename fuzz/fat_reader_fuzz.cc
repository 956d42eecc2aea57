// The FAT32 reader over a damaged volume: the walk of the root folder and
// of the file's cluster chain always ends (a run that hangs is reported as a
// timeout), and what it reads lies in the volume.

#include "config_part/config_volume.h"
#include "config_part/fat_reader.h"
#include "fuzz/memory_file.h"
#include "fuzz/must.h"

using kiln::fuzz::must;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static kiln::fuzz::MemoryFile file;
  must(file.hold(data, size), "the volume fits in memory");
  const auto read = kiln::read_fat_root_file(file.fd(), 0, kiln::kConfigVolumeLabel, kiln::kConfigFileName);
  if (read) must(read->size() <= size, "a file is no larger than its volume");
  const auto again = kiln::read_fat_root_file(file.fd(), 0, kiln::kConfigVolumeLabel, kiln::kConfigFileName);
  must(static_cast<bool>(again) == static_cast<bool>(read) && (!read || *again == *read),
       "reading the same volume twice agrees");
  return 0;
}
