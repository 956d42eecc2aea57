/*
 * Reads disk utility text without running anything. physical_disks picks whole-disk paths from a
 * listing, and size_in_bytes takes the largest byte count from an info report. drive_from_info
 * builds a Drive from an info report and leaves the size-based eligibility to make_drive.
 */
#include "drives/disk_reports.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "base/text.h"

namespace kiln {
namespace {

// "/dev/disk" and a disk number, nothing more.
bool is_whole_disk_path(std::string_view word) {
  // "/dev/disk" is 9 characters long. "/dev/disk290s1" leaves "290s1", which is not all digits,
  // and a bare "/dev/disk" leaves nothing, so both are rejected.
  if (!word.starts_with("/dev/disk")) return false;
  const std::string_view number = word.substr(9);
  return !number.empty() && number.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::uint64_t size_in_bytes(std::string_view report) {
  std::uint64_t largest = 0;
  // Each piece starts just after a "(". In "31.0 GB (31004295168 Bytes) (exactly 60555264
  // 512-Byte-Units)", the first piece yields 31004295168 and the second has no " Bytes)". A count
  // that fails to parse, such as "31 004", is skipped. Keeping the largest count lets the disk
  // size win over smaller counts such as free space.
  for (const auto piece : split_any(report, "(")) {
    auto end = piece.find(" Bytes)");
    if (end == std::string_view::npos) end = piece.find(" bytes)");
    if (end == std::string_view::npos) continue;
    if (const auto count = parse_u64(trim(piece.substr(0, end)))) largest = std::max(largest, *count);
  }
  return largest;
}

// Names and labels on a stick are anyone's text, so a word that is not a
// whole-disk path, or one listed already, is not taken for a disk.
std::vector<std::string> physical_disks(std::string_view listing) {
  std::vector<std::string> devices;
  for (const auto line : lines(listing)) {
    const std::string_view text = trim_start(line);
    // Leading spaces are dropped so that indented lines count. Only lines that then start with the
    // path are looked at.
    if (!text.starts_with("/dev/disk")) continue;
    std::string_view word = split_whitespace(text).front();
    while (word.ends_with(':')) word.remove_suffix(1);
    if (!is_whole_disk_path(word) || std::find(devices.begin(), devices.end(), word) != devices.end()) continue;
    devices.emplace_back(word);
  }
  return devices;
}

std::optional<Drive> drive_from_info(const std::string& device, const DiskUtilReport& info) {
  const auto removable = info.value("Removable Media:");
  // The whole lower-cased value must be "removable", so "Removable drive" and "Fixed" are both
  // left out.
  if (!removable || ascii_lower(*removable) != "removable") return std::nullopt;

  std::string description = info.value("Device / Media Name:").value_or("");
  if (description.empty()) description = device;
  const std::string protocol = ascii_lower(info.value("Protocol:").value_or(""));
  const bool is_usb = protocol.find("usb") != std::string::npos;
  // A card counts as SD by its protocol or by "sdxc" anywhere in the report, so a USB card reader
  // can be both usb and sd.
  const bool is_sd = protocol.find("secure digital") != std::string::npos ||
                     ascii_lower(info.text).find("sdxc") != std::string::npos;
  return make_drive(device, size_in_bytes(info.text), std::move(description), is_usb, is_sd);
}

}  // namespace kiln
