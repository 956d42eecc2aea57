#pragma once

// Files the loop-device tests make: image bytes that repeat nowhere, and
// small scripts standing in for programs.

#include <cstddef>
#include <string>

namespace kiln::testing {

// `size` pseudo-random bytes, the same for the same seed.
std::string pattern_bytes(std::size_t size, unsigned seed);

// Writes `text` to `path` (replacing it) and makes it executable.
void write_executable(const std::string& path, const std::string& text);

}  // namespace kiln::testing
