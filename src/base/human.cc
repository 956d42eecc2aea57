/*
 * Formats a byte count in decimal units with one decimal place.
 */
#include "base/human.h"

#include <array>
#include <cstdio>

namespace kiln {

std::string human(std::uint64_t bytes) {
  static constexpr std::array<const char*, 5> kUnits = {"B", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  // Divides by 1000 and stops at TB: 31500000000 gives 31.5 GB, and 999 stays 999.0 B.
  while (value >= 1000.0 && unit < kUnits.size() - 1) {
    value /= 1000.0;
    ++unit;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

}  // namespace kiln
