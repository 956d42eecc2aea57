#include "config_part/config_volume.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <thread>

#include "base/files.h"
#include "base/text.h"
#include "config_part/config_partition.h"
#include "platform/process.h"

namespace kiln {
namespace {

constexpr int kUnmountAttempts = 5;

// A sparse file of zeros, owner-only from the start: the volume will hold secrets.
Status create_image(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errno_text(errno));
  Status status;
  if (::ftruncate(fd, static_cast<off_t>(kConfigBytes)) != 0 || ::fchmod(fd, 0600) != 0) {
    status = fail(errno_text(errno));
  }
  if (::close(fd) != 0 && status) status = fail(errno_text(errno));
  return status;
}

// Runs a tool whose standard error is its answer on failure: "{name}: {why}"
// when it cannot start, "{name} failed: {stderr}" when it fails.
Status run_step(const std::vector<std::string>& argv, const std::string& name) {
  ProcessOptions options;
  options.out = Output::kDiscard;
  options.err = Output::kCapture;
  auto done = run(argv, options);
  if (!done) return fail(name + ": " + done.error());
  if (!done->status.success()) return fail(name + " failed: " + std::string(trim(lossy_utf8(done->err))));
  return {};
}

// Runs a tool whose output nobody reads: did it exit with status 0?
bool run_quietly(const std::vector<std::string>& argv) {
  ProcessOptions options;
  options.out = Output::kDiscard;
  auto done = run(argv, options);
  return done && done->status.success();
}

// The whole document, written before close; close is checked too, since a
// FUSE volume may report a failed write only then.
Status write_document(const std::string& path, const std::string& document) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errno_text(errno));
  Status status;
  std::size_t done = 0;
  while (done < document.size()) {
    const ssize_t n = ::write(fd, document.data() + done, document.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      status = fail(errno_text(errno));
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && status) status = fail(errno_text(errno));
  return status;
}

}  // namespace

void detach_fat_image(const Tools& tools, const std::string& mount_point,
                      std::chrono::milliseconds unmount_retry_wait) {
  bool detached = false;
  for (int attempt = 0; attempt < kUnmountAttempts && !detached; ++attempt) {
    detached = run_quietly({tools.hdiutil, "detach", mount_point});
    if (!detached) std::this_thread::sleep_for(unmount_retry_wait);
  }
  if (!detached) run_quietly({tools.hdiutil, "detach", "-force", mount_point});
  std::error_code ignored;
  std::filesystem::remove(mount_point, ignored);
}

Result<std::string> make_fat_image(const Tools& tools, const std::string& folder, const std::string& document,
                                   std::chrono::milliseconds unmount_retry_wait) {
  const std::string image = join_path(folder, "blos-config.fat");
  if (auto created = create_image(image); !created) return std::move(created).take_error();

  if (auto formatted = run_step(
          {tools.newfs_msdos, "-F", "32", "-c", "1", "-s", "131072", "-v", std::string(kConfigVolumeLabel), image},
          "newfs_msdos");
      !formatted) {
    return std::move(formatted).take_error();
  }

  const std::string mount_point = join_path(folder, std::string(kConfigMountFolder));
  std::error_code error;
  std::filesystem::create_directories(mount_point, error);
  if (error) return fail(error.message());

  if (auto attached = run_step({tools.hdiutil, "attach", "-imagekey", "diskimage-class=CRawDiskImage", "-nobrowse",
                                "-noverify", "-mountpoint", mount_point, image},
                               "hdiutil attach");
      !attached) {
    return std::move(attached).take_error();
  }

  // A failed write still unmounts before it is reported.
  Status written = write_document(join_path(mount_point, std::string(kConfigFileName)), document);
  if (!written) written = fail("write config: " + written.error());

  run_quietly({tools.sync});
  detach_fat_image(tools, mount_point, unmount_retry_wait);

  if (!written) return std::move(written).take_error();
  return image;
}

}  // namespace kiln
