#pragma once

// Who, besides us, holds a disk. O_EXCL only keeps out kernel mounts and
// other exclusive openers: a FUSE program, a disk editor or a loop device
// set over the disk open it without it, and would keep reading or writing
// it under a flash. They are found by device number: the disk's, its
// partitions', and those of the loop devices over any of them.

#include <sys/types.h>

#include <string>
#include <vector>

#include "standins/block_disks.h"

namespace kiln::standin {

struct DiskUser {
  std::string name;  // "fusefat (PID 1234)", "loop device /dev/loop7", "dm-0"
  pid_t pid = 0;     // the process; 0 for a device of the kernel's
};

// Every user of the disk except this process and udev's workers, which
// open a disk for a moment to probe it after every change (and read only).
// Without root, other users' processes cannot be seen; the disk's own
// permissions keep them out then.
std::vector<DiskUser> users_of(const BlockDisk& disk);

// The users still there after a moment, once udev has settled. A program
// listing loop devices opens a disk for a few milliseconds; what holds it stays.
std::vector<DiskUser> lasting_users_of(const BlockDisk& disk);

// Waits (a few seconds at most) until udev has handled every device event
// it was told of: what its probes set off is then done. At once where no
// udev runs.
void wait_for_udev();

// "fusefat (PID 1234) and loop device /dev/loop7"
std::string names_of(const std::vector<DiskUser>& users);

// Whether the process has the FUSE device open: a file-system program.
bool serves_fuse(pid_t pid);
// The processes that have it open, among those this process may see.
std::vector<pid_t> fuse_servers();
// The block devices the process has open.
std::vector<dev_t> block_devices_held_by(pid_t pid);
// Whether the process still runs: it exists and has not ended (an ended
// one stays a zombie until its parent reaps it, having let go of everything).
bool still_running(pid_t pid);

// The FUSE mount points the program was started to serve. A program does
// not say which mount is its own, so this reads its command line the way
// FUSE programs take it (the mount point is an argument, relative to the
// program's working folder) and keeps the arguments that are FUSE mounts.
std::vector<std::string> fuse_mounts_served_by(pid_t pid);

}  // namespace kiln::standin
