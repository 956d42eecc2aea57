#pragma once

// Our authopen: the one way the back end reaches a disk's bytes.
//
//   authopen -w /dev/disk{N}   copies standard input onto the whole disk
//   authopen /dev/rdisk{N}     streams the whole disk to standard output
//
// It is a second guard behind the application's own checks: it refuses a
// name that resolves to no disk, a disk the stand-ins do not list as
// removable, a disk over 1 TB, a write to a write-protected disk, and a disk
// with a mounted volume or held open by another program. Without the rights
// to open the device it asks through polkit (pkexec).

#include <ostream>
#include <string>
#include <vector>

namespace kiln::standin {

// Standard input and output are the data; messages go to `err`.
int authopen_main(const std::vector<std::string>& args, std::ostream& err);

}  // namespace kiln::standin
