#pragma once

// Standard input that fails part-way, as a medium with a bad sector does:
// the command runs with a descriptor that yields `good_bytes` and then
// EIO. It is a window into python3's own memory that ends at an unmapped
// page, so no special device is needed.

#include <cstddef>
#include <string>
#include <vector>

namespace kiln::testing {

std::vector<std::string> with_input_failing_after(std::size_t good_bytes, const std::vector<std::string>& command);

}  // namespace kiln::testing
