#pragma once

// What the disk utility's reports say about the disks: which whole disks a
// listing names, and what one disk's information makes of it as a drive.
// Pure readers of text, so every rule can be tried without the program.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drives/drive.h"
#include "platform/diskutil.h"

namespace kiln {

// The whole-disk paths of a "list physical" report, in its order, each once:
// the first word of each line that starts with "/dev/disk", trailing ":"
// removed, when that word is "/dev/disk" and a disk number.
std::vector<std::string> physical_disks(std::string_view listing);

// The largest "(<digits> Bytes)" count anywhere in an "info" report: the
// size of the disk or partition it describes; 0 without one.
std::uint64_t size_in_bytes(std::string_view report);

// The drive that an "info" report describes, or none when the disk is not
// removable media. Reads only the report's text; its exit status is the
// caller's to judge.
std::optional<Drive> drive_from_info(const std::string& device, const DiskUtilReport& info);

}  // namespace kiln
