#pragma once

// File-system helpers that report failures as the system's error text.

#include <cstddef>
#include <optional>
#include <string>

#include "base/result.h"

namespace kiln {

std::string errno_text(int error_number);

Result<std::string> read_file(const std::string& path);

// The most a text file of ours may hold (records, manifests, settings).
inline constexpr std::size_t kTextFileLimit = 1 << 20;
// A small regular file's bytes. Anything else is an error: a FIFO or device
// (even behind a link), which could block or never end, a file over the
// limit. Others may have put it where we look.
Result<std::string> read_small_file(const std::string& path);
// A small file that must also be UTF-8 text.
Result<std::string> read_text_file(const std::string& path);

// Joins a folder and a name; an empty folder leaves the name relative.
std::string join_path(const std::string& folder, const std::string& name);
std::string file_name_of(const std::string& path);
std::string parent_of(const std::string& path);

// The value of an environment variable, read at call time.
std::optional<std::string> env_var(const char* name);

}  // namespace kiln
