#include "config_part/composite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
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

// Zeroes `length` bytes from `start`, stopping at the file's end or the
// first failure, and flushes only them: flushing the whole file would write
// the cloned installer out once more.
void zero_region(int fd, std::uint64_t start, std::uint64_t length) {
  const std::vector<char> zeros(kChunk, 0);
  for (std::uint64_t done = 0; done < length; done += kChunk) {
    const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, length - done));
    if (::pwrite(fd, zeros.data(), piece, static_cast<off_t>(start + done)) != static_cast<ssize_t>(piece)) break;
  }
  ::sync_file_range(fd, static_cast<off64_t>(start), static_cast<off64_t>(length),
                    SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
}

void zero_config_region(const std::string& composite, std::uint64_t first_lba) {
  const int fd = ::open(composite.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  zero_region(fd, first_lba * kSectorBytes, kConfigBytes);
  ::close(fd);
}

// Where a composite of a process that died holds the document: the
// partition its table names BLOS-CONFIG. A composite that names none may have
// died between copying the volume in and writing the table, so all of it is
// zeroed then.
void zero_leftover_composite(const std::string& composite) {
  const int fd = ::open(composite.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    std::optional<std::uint64_t> first_lba;
    if (const auto table = read_gpt(fd, 1)) first_lba = config_partition_start(*table);
    if (first_lba) {
      zero_region(fd, *first_lba * kSectorBytes, kConfigBytes);
    } else {
      zero_region(fd, 0, static_cast<std::uint64_t>(info.st_size));
    }
  }
  ::close(fd);
}

}  // namespace

TempGuard::TempGuard(std::string folder)
    : folder_(std::move(folder)), composite_(join_path(folder_, "composite.img")) {}

TempGuard::~TempGuard() {
  zero_config_region(composite_, config_first_lba_);
  ::unlink(composite_.c_str());
  scrub_folder(folder_);
}

void scrub_leftover_composite_folder(const Tools& tools, const std::string& folder) {
  // A volume left attached holds the document and keeps the FAT image busy.
  const std::string mount_point = join_path(folder, std::string(kConfigMountFolder));
  if (std::filesystem::exists(mount_point)) detach_fat_image(tools, mount_point);
  zero_leftover_composite(join_path(folder, "composite.img"));
  scrub_folder(folder);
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
  auto placed = add_config_partition(guard->composite(), *fat_image,
                                     [&guard](std::uint64_t first_lba) { guard->set_config_first_lba(first_lba); });
  if (!placed) return std::move(placed).take_error();
  // From here the secrets exist only inside the composite; if this scrub
  // fails, the guard's end tries again.
  (void)scrub_file(*fat_image);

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
