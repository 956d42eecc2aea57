// Our own surgery on an installer image's GPT: an image of two partitions
// that it accepts comes out as a composite that passes the composite check
// (one of another count fails only that count), and an image it refuses is
// left as it was.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "config_part/config_partition.h"
#include "config_part/gpt.h"
#include "fuzz/gpt_input.h"
#include "fuzz/must.h"
#include "fuzz/scratch_folder.h"

using kiln::fuzz::must;

namespace {

// The composite grows by 64 MiB per run, so its folder is in memory; beside
// it a sparse FAT image of the right length.
struct Scratch : kiln::fuzz::ScratchFolder {
  std::string fat = path + "/blos-config.fat";
  std::string composite = path + "/composite.img";

  Scratch() {
    const int fd = ::open(fat.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    must(fd >= 0 && ::ftruncate(fd, kiln::kConfigBytes) == 0, "the FAT image can be made");
    ::close(fd);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Scratch scratch;
  const std::string image = kiln::fuzz::gpt_input(data, size);
  {
    std::ofstream out(scratch.composite, std::ios::binary | std::ios::trunc);
    out.write(image.data(), static_cast<std::streamsize>(image.size()));
    must(out.good(), "the image can be written");
  }

  std::size_t partitions = 0;
  {
    const int fd = ::open(scratch.composite.c_str(), O_RDONLY | O_CLOEXEC);
    if (const auto primary = kiln::read_gpt(fd, 1)) {
      for (std::size_t i = 0; i < primary->entry_count; ++i) {
        partitions += !kiln::entry_is_empty(std::string_view(primary->entries).substr(i * primary->entry_size));
      }
    }
    ::close(fd);
  }

  const auto added = kiln::add_config_partition(scratch.composite, scratch.fat);
  if (!added) {
    must(kiln::fuzz::file_bytes(scratch.composite) == image, "a refused image is left untouched");
    return 0;
  }
  const auto verified = kiln::verify_composite(scratch.composite);
  const bool only_the_count = !verified && verified.error().starts_with("expected 3 partitions");
  if (!verified && (partitions == 2 || !only_the_count)) {
    std::fprintf(stderr, "%zu partitions before; verify_composite: %s\n", partitions, verified.error().c_str());
  }
  if (partitions != 2) {
    must(only_the_count, "a composite of another count fails only its count");
    ::unlink(scratch.composite.c_str());
    return 0;
  }
  must(static_cast<bool>(verified), "an image of two partitions the surgery accepts passes verify_composite");
  must(verified->first_lba == added->first_lba && verified->slot == added->slot &&
           verified->backup_header_lba == added->backup_header_lba && verified->total_sectors == added->total_sectors,
       "the composite check finds the partition the surgery placed");
  ::unlink(scratch.composite.c_str());
  return 0;
}
