#pragma once

// Key files are overwritten with zeros before they are deleted, so the
// private key does not linger in free blocks of the temporary folder.

#include <string>

namespace kiln {

// Every failure is ignored; the delete is always attempted.
void shred(const std::string& path);

}  // namespace kiln
