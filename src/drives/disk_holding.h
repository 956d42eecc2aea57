#pragma once

// Which disk a file lives on, as the disk utility names disks: an image kept
// on the very stick it is to be written to would be pulled away by the
// unmount and then overwritten by itself.

#include <optional>
#include <string>

#include "platform/tools.h"

namespace kiln {

// The folder where the file system holding `path` is mounted.
std::optional<std::string> mount_point_of(const std::string& path);

// The whole disk ("/dev/disk4") whose volume holds `path`, or none when the
// disk utility lists none for it.
std::optional<std::string> disk_holding(const std::string& path, const Tools& tools);

}  // namespace kiln
