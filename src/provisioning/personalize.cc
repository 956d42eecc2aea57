#include "provisioning/personalize.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.h"
#include "events/event_payloads.h"
#include "platform/process.h"
#include "provisioning/op_credentials.h"
#include "provisioning/provisioning_seed.h"

namespace kiln {
namespace {

// Creates or replaces the file with exactly these bytes.
Status write_seed(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errno_text(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : ENOSPC;
      ::close(fd);
      return fail(errno_text(error));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return fail(errno_text(errno));
  return {};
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
  if (auto written = write_seed(path, *bytes); !written) {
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
