/*
 * Overwrites a string's whole buffer with explicit_bzero, then empties it.
 */
#include "base/wipe.h"

#include <string.h>

namespace kiln {

void wipe(std::string& secret) {
  secret.resize(secret.capacity());
  ::explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

}  // namespace kiln
