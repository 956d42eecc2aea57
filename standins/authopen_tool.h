#pragma once

// Our authopen: the one way the back end reaches a disk's bytes.
//
//   authopen -w [--expected-bytes N] /dev/disk{N}   copies standard input onto the whole disk
//   authopen [--expected-bytes N] /dev/rdisk{N}     streams the whole disk to standard output
//
// With --expected-bytes (ours; the back end passes the image size) exactly
// N bytes are written or read, and fewer is an error that says how many.
//
// It is a second guard behind the application's own checks: it refuses a
// name that resolves to no disk, a disk the stand-ins do not list as
// removable, a disk over 1 TB, a write to a write-protected disk, and a disk
// with a mounted volume; a write also refuses a disk held by any other
// program or loop device, before and after opening it, and fails when one
// took hold of it during the write. The disk is opened through udisks2
// where it answers on the system bus (it asks polkit, so the person at the
// desktop authorises each open); otherwise directly, which takes root. A
// refusal reads "not authorized", a dismissed prompt "cancelled (-60006)".

#include <ostream>
#include <string>
#include <vector>

namespace kiln::standin {

// Standard input and output are the data; messages go to `err`.
int authopen_main(const std::vector<std::string>& args, std::ostream& err);

}  // namespace kiln::standin
