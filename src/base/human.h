#pragma once

#include <cstdint>
#include <string>

namespace kiln {

// A byte count as decimal size text: "31.5 GB", "512.0 B".
std::string human(std::uint64_t bytes);

}  // namespace kiln
