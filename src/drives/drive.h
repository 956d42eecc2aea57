#pragma once

// One removable disk as the page sees it, and whether it may be written.

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"

namespace kiln {

// Largest disk that counts as a burnable stick or card.
inline constexpr std::uint64_t kMaxDriveBytes = 1'000'000'000'000;

struct Drive {
  std::string device;            // "/dev/disk4", as the disk utility lists it
  std::string size;              // `human` text of size_bytes
  std::uint64_t size_bytes = 0;  // 0: no size could be read
  std::string description;
  bool is_usb = false;
  bool is_sd = false;
  bool eligible = false;
  std::string reason;  // empty when eligible

  ordered_json to_json() const;
};

// A drive with its size text, eligibility and reason decided from its size.
Drive make_drive(std::string device, std::uint64_t size_bytes, std::string description, bool is_usb, bool is_sd);

ordered_json drives_json(const std::vector<Drive>& drives);

}  // namespace kiln
