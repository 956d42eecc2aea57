/*
 * Lists a whole disk's partitions from the disk utility's listing, keeping each line whose last
 * word extends the disk's bare name ("disk4s1" for "/dev/disk4"). A failure to run the utility and
 * a failing exit both become "could not inspect flashed partitions", with the run error appended
 * when there is one.
 */
#include "drives/child_partitions.h"

#include <string_view>

#include "base/text.h"
#include "platform/diskutil.h"

namespace kiln {

Result<std::vector<std::string>> child_partitions(const Tools& tools, const std::string& device) {
  auto listing = DiskUtil(tools).list(device);
  if (!listing) return fail("could not inspect flashed partitions: " + listing.error());
  if (!listing->success()) return fail("could not inspect flashed partitions");

  // Strips every leading "/dev/" to get the name the listing uses.
  std::string_view disk_name = device;
  while (disk_name.starts_with("/dev/")) disk_name.remove_prefix(5);

  // The identifier is the last column of each partition's line.
  std::vector<std::string> partitions;
  for (const auto line : lines(listing->text)) {
    const auto words = split_whitespace(line);
    if (words.empty()) continue;
    const std::string_view last = words.back();
    // The length test drops the whole-disk line, whose identifier is exactly "disk4".
    if (last.starts_with(disk_name) && last.size() > disk_name.size())
      partitions.push_back("/dev/" + std::string(last));
  }
  return partitions;
}

}  // namespace kiln
