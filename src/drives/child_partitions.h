#pragma once

// The partitions of one whole disk, as the disk utility lists them; used
// after a card is written and when removing settings from a stick.

#include <string>
#include <vector>

#include "base/result.h"
#include "platform/tools.h"

namespace kiln {

// "/dev/disk4" → {"/dev/disk4s1", "/dev/disk4s2", …} in listing order.
Result<std::vector<std::string>> child_partitions(const Tools& tools, const std::string& device);

}  // namespace kiln
