#include "config_part/composite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <vector>

#include "base/files.h"
#include "base/text.h"
#include "config_part/clone_image.h"
#include "config_part/config_partition.h"
#include "config_part/config_summary.h"
#include "config_part/config_volume.h"
#include "config_part/gpt.h"
#include "config_part/installer_layout.h"
#include "base/scrub_file.h"

namespace kiln {
namespace {

constexpr std::size_t kChunk = 1 << 20;

Result<std::string> make_private_folder(const std::string& temp_root) {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const long long nanos =
      std::max<long long>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
  const std::string folder =
      join_path(temp_root, "blos-kiln-" + std::to_string(::getpid()) + "-" + std::to_string(nanos));
  // No parents, owner only; an existing folder of that name is not ours.
  if (::mkdir(folder.c_str(), 0700) != 0) return fail("temp dir: " + errno_text(errno));
  return folder;
}

void zero_config_region(const std::string& composite, std::uint64_t first_lba) {
  const int fd = ::open(composite.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  const std::vector<char> zeros(kChunk, 0);
  const off_t start = static_cast<off_t>(first_lba * kSectorBytes);
  for (std::uint64_t done = 0; done < kConfigBytes; done += kChunk) {
    if (::pwrite(fd, zeros.data(), kChunk, start + static_cast<off_t>(done)) != static_cast<ssize_t>(kChunk)) break;
  }
  // Only this region held secrets; flushing the whole file would write the
  // cloned installer out once more.
  ::sync_file_range(fd, start, static_cast<off64_t>(kConfigBytes),
                    SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
  ::close(fd);
}

}  // namespace

TempGuard::TempGuard(std::string folder)
    : folder_(std::move(folder)), composite_(join_path(folder_, "composite.img")) {}

TempGuard::~TempGuard() {
  zero_config_region(composite_, config_first_lba_);
  ::unlink(composite_.c_str());
  scrub_file(join_path(folder_, "blos-config.fat"));
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

Result<Composite> prepare_composite(const Tools& tools, const std::string& temp_root, const std::string& image_path,
                                    const std::string& document) {
  if (auto fits = check_installer_layout(image_path); !fits) return std::move(fits).take_error();
  auto folder = make_private_folder(temp_root);
  if (!folder) return std::move(folder).take_error();
  auto guard = std::make_shared<TempGuard>(*folder);

  auto fat_image = make_fat_image(tools, guard->folder(), document);
  if (!fat_image) return std::move(fat_image).take_error();
  if (auto cloned = clone_image(tools, image_path, guard->composite()); !cloned) return std::move(cloned).take_error();
  auto placed = add_config_partition(guard->composite(), *fat_image);
  if (!placed) return std::move(placed).take_error();
  guard->set_config_first_lba(placed->first_lba);
  // From here the secrets exist only inside the composite.
  scrub_file(*fat_image);

  if (auto verified = verify_composite(guard->composite()); !verified) return std::move(verified).take_error();
  auto read_back = read_config_json(guard->composite());
  if (!read_back) return std::move(read_back).take_error();
  if (*read_back != document) {
    return fail("the install settings read back from the prepared image differ from what was meant to be written");
  }
  auto summary = describe_config(*read_back);
  if (!summary) return std::move(summary).take_error();
  return Composite{lossy_utf8(guard->composite()), std::move(guard), std::move(*summary)};
}

}  // namespace kiln
