#pragma once

#include <string>

#include "base/result.h"

namespace kiln {

// SHA-512-crypt of the admin password: "$6$", a fresh 16-character salt,
// "$", 86 hash characters (5000 rounds, so no "rounds=" field).
Result<std::string> sha512_hash(const std::string& password);

}  // namespace kiln
