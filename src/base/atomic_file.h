#pragma once

#include <string>

#include "base/result.h"

namespace kiln {

// Replaces `path` with `bytes` so that a crash leaves either the old file or
// the new one, never a truncated mix: a temporary file in the same folder is
// written, flushed and renamed over it. New files get the default
// permissions (0666 less the file-creation mask). The error is the system's.
Status write_file_atomically(const std::string& path, const std::string& bytes);

}  // namespace kiln
