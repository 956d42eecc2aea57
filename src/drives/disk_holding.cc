/*
 * mount_point_of resolves a path and walks up through parent folders while they stay on the same
 * device. disk_holding asks the disk utility about that mount folder and turns its "Part of
 * Whole:" value into a "/dev/" path. Any failed step gives nullopt.
 */
#include "drives/disk_holding.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "base/files.h"
#include "platform/diskutil.h"

namespace kiln {

std::optional<std::string> mount_point_of(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
  struct stat info;
  if (::stat(resolved, &info) != 0) return std::nullopt;
  // Up the folders while they are on the same file system.
  std::string mount_point = S_ISDIR(info.st_mode) ? resolved : parent_of(resolved);
  while (mount_point != "/") {
    const std::string parent = parent_of(mount_point);
    struct stat above;
    // A parent on another device, or one that cannot be stat'ed, ends the walk. The current folder
    // is then the root of the file system, for example "/Volumes/X" for "/Volumes/X/images/a.iso".
    if (::stat(parent.c_str(), &above) != 0 || above.st_dev != info.st_dev) break;
    mount_point = parent;
  }
  return mount_point;
}

std::optional<std::string> disk_holding(const std::string& path, const Tools& tools) {
  const auto mount_point = mount_point_of(path);
  if (!mount_point) return std::nullopt;
  const auto report = DiskUtil(tools).info(*mount_point);
  if (!report || !report->success()) return std::nullopt;
  const auto whole = report->value("Part of Whole:");
  if (!whole || whole->empty()) return std::nullopt;
  return "/dev/" + *whole;
}

}  // namespace kiln
