#pragma once

// The scrub_config command: removes the install settings document from a
// stick written earlier, through the disk utility's mount of its config
// volume.

#include <string>

#include "base/result.h"
#include "platform/tools.h"

namespace kiln {

// A report for the user ("Install settings removed from the stick.", or
// that there were none), or an error.
Result<std::string> scrub_config(const Tools& tools, const std::string& device);

}  // namespace kiln
