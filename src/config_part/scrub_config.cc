/*
 * Removes install settings from a stick and proves that they are gone. It checks that the device
 * is an external drive, finds the config partition by label, and removes the file through the
 * mounted volume. If the volume is unreadable, it zeros the raw partition instead. It then reads
 * the whole partition back through authopen. Success means no 16-byte piece of the removed
 * document is left, or, after zeroing, no nonzero byte. Copies of the secret in memory are wiped
 * on each path once known.
 */
#include "config_part/scrub_config.h"

#include <unistd.h>

#include <algorithm>

#include "base/files.h"
#include "base/scrub_file.h"
#include "base/wipe.h"
#include "config_part/config_volume.h"
#include "config_part/raw_partition.h"
#include "drives/child_partitions.h"
#include "drives/disk_reports.h"
#include "drives/enumerate.h"
#include "platform/diskutil.h"

namespace kiln {
namespace {

constexpr const char* kNoSettings = "This stick has no install settings on it.";
constexpr const char* kRemoved = "Install settings removed from the stick.";

// The config partition: its volume by label, or, where the volume is
// damaged, the partition its table still names so.
struct ConfigPartition {
  std::string partition;
  // True only when the volume name matched, which means the file system could be read. A match on
  // the media name alone leads to raw zeroing.
  bool volume_readable = false;
  std::uint64_t size = 0;
  bool read_only = false;
};

Error still_on_stick(const std::string& why) {
  return fail("The install settings are still on the stick: " + why + ".");
}

// Removes the document through the volume's mount, and answers what it
// held (for the check of the raw partition after).
Result<std::string> remove_through_volume(const DiskUtil& diskutil, const std::string& partition) {
  // The mount result is not checked here; the Mount Point test below decides.
  diskutil.mount(partition);
  auto info = diskutil.info(partition);
  if (!info) return std::move(info).take_error();
  const auto mount_point = info->value("Mount Point:");
  // An empty or relative value would name files under our working folder.
  if (!mount_point || !mount_point->starts_with('/')) {
    diskutil.unmount(partition);
    return fail("could not mount the config partition");
  }
  const std::string path = join_path(*mount_point, std::string(kConfigFileName));
  std::string document;
  // Without the file, document stays empty; the partition is still unmounted and checked.
  if (::access(path.c_str(), F_OK) == 0) {
    auto held = read_small_file(path);
    if (!held) {
      diskutil.unmount(partition);
      return still_on_stick("could not read " + path + ": " + held.error());
    }
    document = std::move(*held);
    if (auto scrubbed = scrub_file(path); !scrubbed) {
      diskutil.unmount(partition);
      wipe(document);
      return still_on_stick(scrubbed.error());
    }
  }
  ::unlink(join_path(*mount_point, "._" + std::string(kConfigFileName)).c_str());
  diskutil.unmount(partition);
  // If the volume still shows a mount point, the removal cannot be proved from the raw device.
  auto after = diskutil.info(partition);
  if (after && after->value("Mount Point:")) {
    wipe(document);
    return fail("could not unmount the config partition after removing the install settings; eject the stick "
                "and check it again");
  }
  return document;
}

}  // namespace

Result<std::string> scrub_config(const Tools& tools, const std::string& device) {
  auto drives = enumerate(tools);
  if (!drives) return std::move(drives).take_error();
  // Only a device listed by enumerate is touched.
  if (std::none_of(drives->begin(), drives->end(), [&](const Drive& d) { return d.device == device; })) {
    return fail(device + " is not an external drive — refusing");
  }
  auto partitions = child_partitions(tools, device);
  if (!partitions) return std::move(partitions).take_error();

  const DiskUtil diskutil(tools);
  std::optional<ConfigPartition> config;
  for (const auto& partition : *partitions) {
    auto info = diskutil.info(partition);
    if (!info) return std::move(info).take_error();
    const bool labelled = info->value("Volume Name:") == std::string(kConfigVolumeLabel);
    if (labelled || info->value("Device / Media Name:") == std::string(kConfigVolumeLabel)) {
      config = ConfigPartition{partition, labelled, size_in_bytes(info->text), info->value("Read-Only Media:") == "Yes"};
      break;
    }
  }
  // A stick without the partition is a success, returned as the message.
  if (!config) return std::string(kNoSettings);
  if (config->read_only) return still_on_stick(device + " is write-protected (check the lock switch)");
  if (config->size == 0) return still_on_stick("the size of " + config->partition + " is unknown");

  // What must be gone from the medium: the document, or, where the volume
  // cannot be read, every byte of the partition.
  std::string document;
  if (config->volume_readable) {
    auto removed = remove_through_volume(diskutil, config->partition);
    if (!removed) return std::move(removed).take_error();
    document = std::move(*removed);
  } else if (auto zeroed = zero_raw_partition(tools, config->partition, config->size); !zeroed) {
    return still_on_stick(zeroed.error());
  }

  auto raw = read_raw_partition(tools, config->partition, config->size);
  if (!raw) {
    wipe(document);
    return fail("The install settings were removed, but reading the stick back to prove it failed: " + raw.error() +
                ". Check the stick again.");
  }
  // An empty document, found nothing to remove, gives false here, so that path passes the check.
  const bool left = config->volume_readable ? holds_a_piece_of(*raw, document)
                                            : raw->find_first_not_of('\0') != std::string::npos;
  wipe(document);
  wipe(*raw);
  if (left) return still_on_stick("their bytes were found on " + config->partition + " after removal");
  return std::string(kRemoved);
}

}  // namespace kiln
