#pragma once

// Our diskutil: the verbs the back end uses, answered from sysfs and each
// disk's own partition table, in macOS's format and with its labels. The
// verbs that act (mount, unmount, eject) go through udisks where it answers,
// so they work for the person at the desktop; otherwise they need root.
//
//   diskutil list [physical | <disk>]   diskutil info <disk or partition>
//   diskutil mountDisk <disk>           diskutil mount <partition>
//   diskutil unmount <partition>        diskutil unmountDisk [force] <disk>
//   diskutil eject <disk>

#include <ostream>
#include <string>
#include <vector>

namespace kiln::standin {

// Exit status: 0 on success, 1 with a message on `err` otherwise.
int diskutil_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kiln::standin
