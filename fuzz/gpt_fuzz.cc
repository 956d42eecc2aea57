// GPT headers and entry arrays, read from an image as the composite check
// reads them.

#include <string>

#include "config_part/config_partition.h"
#include "config_part/gpt.h"
#include "fuzz/gpt_input.h"
#include "fuzz/memory_file.h"
#include "fuzz/must.h"

using kiln::fuzz::must;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One memfd serves the whole process; hold truncates it before writing each image.
  static kiln::fuzz::MemoryFile file;
  // The first byte only chooses which headers get correct CRCs; the image is the rest of the
  // input.
  const std::string image = kiln::fuzz::gpt_input(data, size);
  must(file.hold(reinterpret_cast<const std::uint8_t*>(image.data()), image.size()), "the image fits in memory");

  // The primary header is read from LBA 1.
  if (const auto gpt = kiln::read_gpt(file.fd(), 1)) {
    must(gpt->header.size() >= 92 && gpt->header.size() <= kiln::kSectorBytes, "a header is 92 to 512 bytes");
    // entry_count is widened to size_t before the multiply, and the entry array must be exactly
    // count times size bytes.
    must(gpt->entries.size() == std::size_t{gpt->entry_count} * gpt->entry_size, "the array is count × size bytes");
    must(gpt->entries.size() <= image.size(), "the array lies inside the image");
  }
  if (const auto placement = kiln::verify_composite(file.path())) {
    // An accepted composite fills the image exactly: e.g. a 4096-sector composite must be 4096 ×
    // kSectorBytes bytes.
    must(placement->total_sectors * kiln::kSectorBytes == image.size(), "the backup header is the last sector");
    const auto primary = kiln::read_gpt(file.fd(), 1);
    // Checking slot against entry_count first keeps the substr below within the entries.
    must(primary && placement->slot < primary->entry_count, "the config partition is an entry of the primary table");
    const std::string_view entry =
        std::string_view(primary->entries).substr(placement->slot * primary->entry_size, primary->entry_size);
    must(kiln::entry_name(entry) == "BLOS-CONFIG", "the config partition is named BLOS-CONFIG");
    // The entry's first LBA, read as 8 little-endian bytes at kFirstLbaAt, must match the
    // placement, and the partition must not be empty.
    must(kiln::load_le(entry, kiln::kFirstLbaAt, 8) == placement->first_lba && placement->sector_count > 0,
         "the placement is the config entry's");
    // The backup header is read at the LBA the placement reports, and its entry array must equal
    // the primary's byte for byte.
    const auto backup = kiln::read_gpt(file.fd(), placement->backup_header_lba);
    must(backup && backup->entries == primary->entries, "the backup table reads and agrees with the primary");
  }
  return 0;
}
