#pragma once

// Our newfs_msdos: formats a file or device as FAT with mkfs.fat, taking
// the few options the back end uses.
//
//   newfs_msdos [-F 12|16|32] [-c sectors-per-cluster] [-s total-sectors] [-v label] <special>
//
// Sectors are 512 bytes. Anything else is refused with a usage note and
// exit status 64; a failure of mkfs.fat passes on its standard error and a
// non-zero status.

#include <ostream>
#include <string>
#include <vector>

namespace kiln::standin {

inline constexpr const char* kMkfsFat = "/sbin/mkfs.fat";

// `mkfs_fat` is the formatter to run (tests pass a fake).
int newfs_msdos_main(const std::vector<std::string>& args, const std::string& mkfs_fat, std::ostream& out,
                     std::ostream& err);

}  // namespace kiln::standin
