#pragma once

// For every file that has held secrets: its bytes overwritten with zeros and
// flushed before it is deleted.

#include <string>

#include "base/result.h"

namespace kiln {

// The delete is always attempted; the error says what kept the bytes from
// being overwritten (a missing file is no error: nothing is left of it).
Status scrub_file(const std::string& path);

// Every plain file under `folder` scrubbed, then the folder removed with
// whatever is left in it.
void scrub_folder(const std::string& folder);

}  // namespace kiln
