#pragma once

// Whether install settings can be added to an installer image, decided from
// its partition table before the image is copied: a refusal comes at once,
// says what the image has, and what the user can do instead.

#include <string>

#include "base/result.h"

namespace kiln {

// The image must carry a GPT with exactly two partitions (its ISO 9660 data
// and its EFI system partition, which may lie inside the first) and leave
// room behind them for the config partition. Reads only.
Status check_installer_layout(const std::string& image_path);

}  // namespace kiln
