#include "platform/tools.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "base/files.h"

namespace kiln {

Tools Tools::with_standins(const std::string& folder) {
  Tools tools;
  tools.diskutil = join_path(folder, "diskutil");
  tools.authopen = join_path(folder, "authopen");
  tools.newfs_msdos = join_path(folder, "newfs_msdos");
  tools.hdiutil = join_path(folder, "hdiutil");
  tools.system_profiler = join_path(folder, "system_profiler");
  tools.networksetup = join_path(folder, "networksetup");
  tools.open = join_path(folder, "open");
  return tools;
}

Result<Tools> Tools::installed_in(const std::string& folder) {
  const std::string reinstall = "; reinstall Brenlowe Kiln Press";
  struct stat info;
  if (::stat(folder.c_str(), &info) != 0) {
    return fail("the helper programs' folder " + folder + " is missing (" + errno_text(errno) + ")" + reinstall);
  }
  if (!S_ISDIR(info.st_mode)) return fail("the helper programs' folder " + folder + " is not a folder" + reinstall);
  Tools tools = with_standins(folder);
  // Perl's shasum hashes at a fraction of the disk's speed, and GNU head
  // copies in 8 KiB pieces; ours give the same answers at the disk's speed.
  tools.shasum = join_path(folder, "shasum");
  tools.head = join_path(folder, "head");
  tools.networksetup_reads_password_from_input = true;
  for (const auto* program : {&tools.diskutil, &tools.authopen, &tools.newfs_msdos, &tools.hdiutil,
                              &tools.system_profiler, &tools.networksetup, &tools.open, &tools.shasum, &tools.head}) {
    if (::access(program->c_str(), X_OK) != 0) {
      return fail("the helper programs' folder " + folder + " has no runnable " + file_name_of(*program) + " (" +
                  errno_text(errno) + ")" + reinstall);
    }
  }
  return tools;
}

Result<Tools> Tools::for_this_machine() {
  return installed_in(join_path(parent_of(executable_dir()), "libexec/kilnpress"));
}

std::optional<std::string> Tools::find_optional(const std::string& name) const {
  for (const auto& dir : optional_tool_dirs) {
    const std::string candidate = join_path(dir, name);
    struct stat info;
    if (::stat(candidate.c_str(), &info) == 0) return candidate;
  }
  return std::nullopt;
}

std::string executable_dir() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  return parent_of(std::string(buffer, static_cast<std::size_t>(n)));
}

}  // namespace kiln
