#pragma once

// Which network names the system profiler's Wi-Fi report lists, read by the
// same rules as the Wi-Fi scan's report parser: enough to tell whether a
// network is in range.

#include <string>
#include <string_view>
#include <vector>

namespace kiln {

struct ListedNetworks {
  std::vector<std::string> names;  // in report order, repeats kept
  // macOS withheld at least one name (an app without location access), so a
  // name missing from `names` may still be in range.
  bool redacted = false;
};

// Output of `system_profiler SPAirPortDataType -json`; text that is not such a
// report lists nothing and is not redacted.
ListedNetworks listed_networks(std::string_view report);

}  // namespace kiln
