#pragma once

// Questions about an image file before and after it is written: the bytes
// the device will receive, its SHA-256, where xz and pv live, and how text
// is quoted for the writer's and reader's shell scripts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/tools.h"

namespace kiln {

std::optional<std::string> xz_path(const Tools& tools);
std::optional<std::string> pv_path(const Tools& tools);

// The file size, or for a ".xz" image its expanded size from the xz index.
Result<std::uint64_t> raw_image_size(const std::string& path, const Tools& tools);
// The expanded size from `xz --robot --list` output: the first "totals" line
// whose fifth field parses, when it is not 0.
std::optional<std::uint64_t> xz_listing_total(std::string_view listing);

Result<std::string> file_sha256(const std::string& path, const Tools& tools);
// The digest in shasum's output line: its first word, without the "\" that
// marks a file name holding a backslash or a line break.
std::string shasum_digest(std::string_view output);

}  // namespace kiln
