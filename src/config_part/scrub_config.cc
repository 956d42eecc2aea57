#include "config_part/scrub_config.h"

#include <unistd.h>

#include <algorithm>

#include "base/files.h"
#include "config_part/config_volume.h"
#include "base/scrub_file.h"
#include "drives/child_partitions.h"
#include "drives/enumerate.h"
#include "platform/diskutil.h"

namespace kiln {
namespace {

constexpr const char* kNoSettings = "This stick has no install settings on it.";

}  // namespace

Result<std::string> scrub_config(const Tools& tools, const std::string& device) {
  auto drives = enumerate(tools);
  if (!drives) return std::move(drives).take_error();
  if (std::none_of(drives->begin(), drives->end(), [&](const Drive& d) { return d.device == device; })) {
    return fail(device + " is not an external drive — refusing");
  }
  auto partitions = child_partitions(tools, device);
  if (!partitions) return std::move(partitions).take_error();

  const DiskUtil diskutil(tools);
  std::optional<std::string> config;
  for (const auto& partition : *partitions) {
    auto info = diskutil.info(partition);
    if (!info) return std::move(info).take_error();
    if (info->value("Volume Name:") == "BLOS-CONFIG") {
      config = partition;
      break;
    }
  }
  if (!config) return std::string(kNoSettings);

  diskutil.mount(*config);
  auto info = diskutil.info(*config);
  if (!info) return std::move(info).take_error();
  const auto mount_point = info->value("Mount Point:");
  if (!mount_point) return fail("could not mount the config partition");
  // An empty or relative value would name files under our working folder.
  if (!mount_point->starts_with('/')) {
    diskutil.unmount(*config);
    return fail("could not mount the config partition");
  }
  const std::string document = join_path(*mount_point, std::string(kConfigFileName));
  if (::access(document.c_str(), F_OK) == 0) scrub_file(document);
  ::unlink(join_path(*mount_point, "._" + std::string(kConfigFileName)).c_str());
  diskutil.unmount(*config);
  return std::string("Install settings removed from the stick.");
}

}  // namespace kiln
