#pragma once

// File-system helpers that report failures as the system's error text.

#include <optional>
#include <string>

#include "base/result.h"

namespace kiln {

std::string errno_text(int error_number);

Result<std::string> read_file(const std::string& path);
// Text files that must be UTF-8; anything else is an error.
Result<std::string> read_text_file(const std::string& path);

// Joins a folder and a name; an empty folder leaves the name relative.
std::string join_path(const std::string& folder, const std::string& name);
std::string file_name_of(const std::string& path);
std::string parent_of(const std::string& path);

// The value of an environment variable, read at call time.
std::optional<std::string> env_var(const char* name);
// HOME, or the empty text when it is unset.
std::string home_prefix();

}  // namespace kiln
