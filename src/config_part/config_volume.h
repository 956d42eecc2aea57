#pragma once

// The FAT32 volume "BLOS-CONFIG" that carries blos-install.json: built with
// the system's tools (newfs_msdos, hdiutil) and read back out of a composite
// without mounting anything.

#include <chrono>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/tools.h"

namespace kiln {

inline constexpr std::string_view kConfigFileName = "blos-install.json";
inline constexpr std::string_view kConfigVolumeLabel = "BLOS-CONFIG";
inline constexpr std::string_view kConfigMountFolder = "mnt";  // in the folder given to make_fat_image

// {folder}/blos-config.fat (0600, kConfigBytes long) holding the document.
// `unmount_retry_wait` is the pause after each failed unmount; tests shorten it.
Result<std::string> make_fat_image(const Tools& tools, const std::string& folder, const std::string& document,
                                   std::chrono::milliseconds unmount_retry_wait = std::chrono::milliseconds(400));
// Detaches the volume make_fat_image attached at `mount_point` (forced when
// it will not go quietly) and removes the folder.
void detach_fat_image(const Tools& tools, const std::string& mount_point,
                      std::chrono::milliseconds unmount_retry_wait = std::chrono::milliseconds(400));
// The bytes of blos-install.json in a composite's config partition.
Result<std::string> read_config_json(const std::string& composite);

}  // namespace kiln
