#include "provisioning/personalize.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>

#include "base/files.h"
#include "base/scrub_file.h"
#include "events/event_payloads.h"
#include "platform/process.h"
#include "provisioning/op_credentials.h"
#include "provisioning/provisioning_seed.h"

namespace kiln {
namespace {

// Bytes the volume holding `folder` can still take; none when unknown.
std::optional<std::uint64_t> free_bytes(const std::string& folder) {
  struct statvfs space;
  if (::statvfs(folder.c_str(), &space) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
}

Error partition_full(std::size_t needed, std::uint64_t free) {
  return fail("the card's boot partition is full (the seed needs " + std::to_string(needed) + " bytes, " +
              std::to_string(free) + " are free); nothing of the seed was left on the card");
}

// Creates or replaces the file with exactly these bytes. A seed that does not
// fit is not left half-written: what was written of it is scrubbed.
Status write_seed(const std::string& folder, const std::string& path, const std::string& bytes) {
  if (const auto free = free_bytes(folder); free && *free < bytes.size()) return partition_full(bytes.size(), *free);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errno_text(errno));
  int error = 0;
  std::size_t done = 0;
  while (done < bytes.size() && error == 0) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) error = n < 0 ? errno : ENOSPC;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0) return {};
  (void)scrub_file(path);
  // FUSE FAT drivers answer a full volume with other errors than ENOSPC.
  if (const auto free = free_bytes(folder); error == ENOSPC || (free && *free < bytes.size())) {
    return partition_full(bytes.size(), free.value_or(0));
  }
  return fail(errno_text(error) + "; nothing of the seed was left on the card");
}

}  // namespace

Status personalize_tovrin_pell(const ProvisioningContext& context, const std::string& device,
                               const std::string& image_id, const std::optional<Enrollment>& enrollment) {
  const CredentialSource credentials{context.service.tools, context.service.home};
  const bool pi5 = image_id == "tovrin-pell-pi5-arm64";
  auto auth_key = read_op(credentials, kTailnetKeyReference);
  if (!auth_key) return std::move(auth_key).take_error();

  ordered_json seed;
  if (!pi5) {
    emit(context.events, Progress{std::nullopt, "Personalizing Pi 4 for approved Wi-Fi + tailnet…"});
    auto psk = read_op(credentials, kWifiPasswordReference);
    if (!psk) return std::move(psk).take_error();
    seed = provisioning_seed_v1(*psk, *auth_key);
  } else {
    if (!enrollment) return fail("Pi 5 adoption enrollment is missing");
    emit(context.events, Progress{std::nullopt, "Personalizing wired Pi 5 first boot, tailnet, SSH, and call-home…"});
    seed = provisioning_seed_v2(*auth_key, *enrollment, context.service.base_url);
  }

  auto mount_point = mounted_fat_partition(context.service.tools, device, context.mount_polling);
  if (!mount_point) return std::move(mount_point).take_error();
  auto bytes = seed_file_bytes(seed);
  if (!bytes) return std::move(bytes).take_error();
  const std::string path = join_path(*mount_point, kSeedFileName);
  if (auto written = write_seed(*mount_point, path, *bytes); !written) {
    return fail("could not write the per-card provisioning seed: " + written.error());
  }
  ProcessOptions quiet;
  quiet.out = Output::kDiscard;
  (void)run({context.service.tools.sync}, quiet);
  struct stat written {};
  if (::stat(path.c_str(), &written) != 0) return fail("per-card provisioning seed was not written");
  if (pi5) emit(context.events, AdoptionStarted{enrollment->enrollment_id});
  return {};
}

}  // namespace kiln
