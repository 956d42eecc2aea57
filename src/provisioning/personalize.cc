/*
 * Writes a card's provisioning seed. personalize_tovrin_pell reads the tailnet key through `op`,
 * and for the Pi 4 the Wi-Fi password as well. It then builds the v1 or v2 seed, waits for the
 * card's FAT boot partition to mount, and writes the seed there through write_seed. write_seed
 * checks free space with the disk utility before writing and again after a failure, scrubbing any
 * partial file. After a sync, stat confirms the seed exists, and only then does a Pi 5 card emit
 * AdoptionStarted.
 */
#include "provisioning/personalize.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>

#include "base/files.h"
#include "base/scrub_file.h"
#include "events/event_payloads.h"
#include "platform/process.h"
#include "platform/diskutil.h"
#include "provisioning/op_credentials.h"
#include "provisioning/provisioning_seed.h"

namespace kiln {
namespace {

Error partition_full(std::size_t needed, std::uint64_t free) {
  return fail("the card's boot partition is full (the seed needs " + std::to_string(needed) + " bytes, " +
              std::to_string(free) + " are free); nothing of the seed was left on the card");
}

// Bytes the mounted volume can still take, as the disk utility reports them
// (a FUSE mount's own statistics may be blank); none when unknown.
std::optional<std::uint64_t> free_bytes(const DiskUtil& diskutil, const MountedFat& boot) {
  const auto report = diskutil.info(boot.partition);
  // A failed info call gives nullopt, which callers treat as unknown, not as full.
  return report ? volume_free_bytes(*report) : std::nullopt;
}

// Creates or replaces the file with exactly these bytes. A seed that does not
// fit is not left half-written: what was written of it is scrubbed.
Status write_seed(const DiskUtil& diskutil, const MountedFat& boot, const std::string& path, const std::string& bytes) {
  // Only a known free figure can refuse early; with none, the write is attempted. Example: with
  // 500 bytes needed and 300 free, this returns partition_full(500, 300).
  if (const auto free = free_bytes(diskutil, boot); free && *free < bytes.size()) {
    return partition_full(bytes.size(), *free);
  }
  // O_TRUNC drops an older, longer seed entirely, O_NOFOLLOW refuses a symlink at the seed path,
  // and mode 0600 is requested for the new file.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errno_text(errno));
  int error = 0;
  std::size_t done = 0;
  while (done < bytes.size() && error == 0) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns zero would loop forever, so it is treated as a full volume.
    if (n <= 0) error = n < 0 ? errno : ENOSPC;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  // close can report a deferred write error; it counts only when no earlier error was recorded.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0) return {};
  (void)scrub_file(path);
  // FUSE FAT drivers answer a full volume with other errors than ENOSPC.
  if (const auto free = free_bytes(diskutil, boot); error == ENOSPC || (free && *free < bytes.size())) {
    // The partition counts as full when the error was ENOSPC or a fresh free-space reading is
    // below the seed size. With no reading, the message shows 0 bytes free.
    return partition_full(bytes.size(), free.value_or(0));
  }
  // Any other error is reported with its errno text; the partial file has already been scrubbed
  // above.
  return fail(errno_text(error) + "; nothing of the seed was left on the card");
}

}  // namespace

Status personalize_tovrin_pell(const ProvisioningContext& context, const std::string& device,
                               const std::string& image_id, const std::optional<Enrollment>& enrollment) {
  const CredentialSource credentials{context.service.tools, context.service.home};
  // Every id other than the Pi 5 one takes the Pi 4 branch.
  const bool pi5 = image_id == "tovrin-pell-pi5-arm64";
  // Both models read the tailnet key first, so a failure here comes before any progress event or
  // enrollment check.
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

  // The partition is mounted only after the seed is built, so a credential failure never touches
  // the card.
  auto boot = mounted_fat_partition(context.service.tools, device, context.mount_polling);
  if (!boot) return std::move(boot).take_error();
  auto bytes = seed_file_bytes(seed);
  if (!bytes) return std::move(bytes).take_error();
  const std::string path = join_path(boot->mount_point, kSeedFileName);
  if (auto written = write_seed(DiskUtil(context.service.tools), *boot, path, *bytes); !written) {
    return fail("could not write the per-card provisioning seed: " + written.error());
  }
  // The sync's result is not checked; the stat that follows is the only confirmation that the seed
  // exists.
  ProcessOptions quiet;
  quiet.out = Output::kDiscard;
  (void)run({context.service.tools.sync}, quiet);
  struct stat written {};
  if (::stat(path.c_str(), &written) != 0) return fail("per-card provisioning seed was not written");
  // This event is emitted only once the file is confirmed, so a failed write never starts
  // adoption.
  if (pi5) emit(context.events, AdoptionStarted{enrollment->enrollment_id});
  return {};
}

}  // namespace kiln
