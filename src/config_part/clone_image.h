#pragma once

// A byte-identical copy of an installer image: "cp -c" (a clone on APFS)
// first, else a copy of our own that the kernel may reflink or copy without
// passing the bytes through this process.

#include <string>

#include "base/result.h"
#include "platform/tools.h"

namespace kiln {

Status clone_image(const Tools& tools, const std::string& source, const std::string& destination);

}  // namespace kiln
