#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.h"
#include "config_part/config_partition.h"
#include "config_part/config_volume.h"
#include "config_part/fat_reader.h"

namespace kiln {

// Kept apart from make_fat_image, which needs none of the GPT checks, so
// that linking one does not pull in the other.
Result<std::string> read_config_json(const std::string& composite) {
  auto placement = verify_composite(composite);
  if (!placement) return std::move(placement).take_error();
  const int fd = ::open(composite.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(errno_text(errno));
  auto bytes = read_fat_root_file(fd, placement->first_lba * 512, kConfigVolumeLabel, kConfigFileName);
  ::close(fd);
  return bytes;
}

}  // namespace kiln
