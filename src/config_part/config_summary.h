#pragma once

// The one line that tells the user what an install settings document will do.

#include <string>
#include <string_view>

#include "base/result.h"

namespace kiln {

// "Unattended · admin “…” · host … · … · disk passphrase set", or why the
// document is not a complete unattended install.
Result<std::string> describe_config(std::string_view document);

}  // namespace kiln
