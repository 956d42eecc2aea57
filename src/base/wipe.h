#pragma once

// Secrets are overwritten before their memory is released, so that a freed
// buffer (or a core dump, were one made) holds no password.

#include <string>

namespace kiln {

// Every byte the string's buffer holds, its spare capacity too, then empty.
void wipe(std::string& secret);

}  // namespace kiln
