#pragma once

// For every file that has held secrets: its bytes overwritten with zeros and
// flushed before it is deleted.

#include <string>

namespace kiln {

// Reports nothing: every failure is ignored and the delete always attempted.
void scrub_file(const std::string& path);

}  // namespace kiln
