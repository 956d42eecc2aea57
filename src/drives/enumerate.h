#pragma once

// The removable disks of this moment, asked afresh from the disk utility on
// every call: the page's drive list and the guard of every write.

#include <vector>

#include "base/result.h"
#include "drives/drive.h"
#include "platform/tools.h"

namespace kiln {

// Fails only when the disk list itself fails; a disk whose information cannot
// be read is left out. Keeps the disk utility's order.
Result<std::vector<Drive>> enumerate(const Tools& tools);

}  // namespace kiln
