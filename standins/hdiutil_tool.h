#pragma once

// Our hdiutil: a raw FAT image file attached at a mount point and detached
// again, the two verbs the back end uses to write into a volume image.
//
//   hdiutil attach [-imagekey diskimage-class=CRawDiskImage] [-nobrowse] [-noverify] -mountpoint <folder> <image>
//   hdiutil detach [-force] <mount point>
//
// As root, the image becomes a loop device that clears itself once
// released, and its volume is mounted read-write the way the disk utility
// mounts a stick's (volumes.h). Anyone else mounts their own image with
// fusefat, which needs no privilege and, unlike udisks, mounts where it is
// asked. Either way the volume is the caller's alone. Detaching unmounts and
// waits until the loop device or fusefat has let go of the image, so the
// image holds every write when detach returns; -force unmounts lazily, for a
// volume still in use.
//
// Exit status: 0 done, 1 failed, 16 busy (a plain detach of a volume in use),
// 64 usage; each failure says why in one line on standard error.

#include <ostream>
#include <string>
#include <vector>

namespace kiln::standin {

int hdiutil_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kiln::standin
