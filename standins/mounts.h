#pragma once

// The mount table of this process's namespace (/proc/self/mountinfo).

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace kiln::standin {

struct MountEntry {
  dev_t dev = 0;  // the mounted device (anonymous for FUSE)
  std::string mount_point;
  std::string fs_type;  // "vfat", "fuse.fusefat", …
  std::string source;   // "/dev/sdb1", or what a FUSE program named itself
};

std::vector<MountEntry> parse_mountinfo(std::string_view text);
std::vector<MountEntry> current_mounts();

}  // namespace kiln::standin
