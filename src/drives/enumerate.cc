#include "drives/enumerate.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "platform/diskutil.h"

namespace kiln {
namespace {

// "/dev/disk" and a disk number, nothing more.
bool is_whole_disk_path(std::string_view word) {
  if (!word.starts_with("/dev/disk")) return false;
  const std::string_view number = word.substr(9);
  return !number.empty() && number.find_first_not_of("0123456789") == std::string_view::npos;
}

// Whole-disk paths: the first word of each line that starts with "/dev/disk".
// Names and labels on a stick are anyone's text, so a word that is not a
// whole-disk path, or one listed already, is not taken for a disk.
std::vector<std::string> physical_disks(std::string_view listing) {
  std::vector<std::string> devices;
  for (const auto line : lines(listing)) {
    const std::string_view text = trim_start(line);
    if (!text.starts_with("/dev/disk")) continue;
    std::string_view word = split_whitespace(text).front();
    while (word.ends_with(':')) word.remove_suffix(1);
    if (!is_whole_disk_path(word) || std::find(devices.begin(), devices.end(), word) != devices.end()) continue;
    devices.emplace_back(word);
  }
  return devices;
}

// The largest "(<digits> Bytes)" count anywhere in the report; 0 without one.
std::uint64_t size_in_bytes(std::string_view report) {
  std::uint64_t largest = 0;
  for (const auto piece : split_any(report, "(")) {
    auto end = piece.find(" Bytes)");
    if (end == std::string_view::npos) end = piece.find(" bytes)");
    if (end == std::string_view::npos) continue;
    if (const auto count = parse_u64(trim(piece.substr(0, end)))) largest = std::max(largest, *count);
  }
  return largest;
}

// A disk's report as a drive, or none when the disk is not removable media.
std::optional<Drive> drive_from_info(const std::string& device, const DiskUtilReport& report) {
  const auto removable = report.value("Removable Media:");
  if (!removable || ascii_lower(*removable) != "removable") return std::nullopt;

  std::string description = report.value("Device / Media Name:").value_or("");
  if (description.empty()) description = device;
  const std::string protocol = ascii_lower(report.value("Protocol:").value_or(""));
  const bool is_usb = protocol.find("usb") != std::string::npos;
  const bool is_sd = protocol.find("secure digital") != std::string::npos ||
                     ascii_lower(report.text).find("sdxc") != std::string::npos;
  return make_drive(device, size_in_bytes(report.text), std::move(description), is_usb, is_sd);
}

}  // namespace

Result<std::vector<Drive>> enumerate(const Tools& tools) {
  const DiskUtil diskutil(tools);
  auto listing = diskutil.list_physical();
  if (!listing) return fail("could not run diskutil: " + listing.error());
  if (!listing->success()) return fail("diskutil could not enumerate physical disks");

  std::vector<Drive> drives;
  for (const auto& device : physical_disks(listing->text)) {
    auto info = diskutil.info(device);
    if (!info || !info->success()) continue;
    if (auto drive = drive_from_info(device, *info)) drives.push_back(std::move(*drive));
  }
  return drives;
}

}  // namespace kiln
