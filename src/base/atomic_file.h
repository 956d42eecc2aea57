#pragma once

#include <sys/types.h>

#include <string>

#include "base/result.h"

namespace kiln {

// Replaces `path` with `bytes` so that a crash leaves either the old file or
// the new one, never a truncated mix: a temporary file in the same folder is
// written, flushed and renamed over it. The file gets `mode` less the
// file-creation mask, whatever the replaced file had, and has it from the
// moment it is created. The error is the system's.
Status write_file_atomically(const std::string& path, const std::string& bytes, mode_t mode = 0666);

}  // namespace kiln
