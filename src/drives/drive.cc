/*
 * make_drive fills a Drive and decides its eligibility from the byte count alone. to_json and
 * drives_json render drives for the page with their keys in a fixed order.
 */
#include "drives/drive.h"

#include <utility>

#include "base/human.h"

namespace kiln {

Drive make_drive(std::string device, std::uint64_t size_bytes, std::string description, bool is_usb, bool is_sd) {
  Drive drive;
  drive.device = std::move(device);
  drive.size = human(size_bytes);
  drive.size_bytes = size_bytes;
  drive.description = std::move(description);
  drive.is_usb = is_usb;
  drive.is_sd = is_sd;
  // Zero means the size could not be read. Only a count strictly above kMaxDriveBytes is too
  // large, so exactly 1 TB stays eligible.
  if (size_bytes == 0) {
    drive.reason = "Could not read size";
  } else if (size_bytes > kMaxDriveBytes) {
    drive.reason = "Larger than 1 TB — not a burnable USB key";
  } else {
    drive.eligible = true;
  }
  return drive;
}

ordered_json Drive::to_json() const {
  return ordered_json{{"device", device}, {"size", size},   {"size_bytes", size_bytes}, {"description", description},
                      {"is_usb", is_usb}, {"is_sd", is_sd}, {"eligible", eligible},     {"reason", reason}};
}

ordered_json drives_json(const std::vector<Drive>& drives) {
  // Starting from an explicit array makes an empty list dump as "[]" instead of null.
  ordered_json list = ordered_json::array();
  for (const auto& drive : drives) list.push_back(drive.to_json());
  return list;
}

}  // namespace kiln
