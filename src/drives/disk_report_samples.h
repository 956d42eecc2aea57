/*
 * Sample disk utility output shared by the drive tests: a "list physical" report naming one
 * internal and one external disk, and an "info" report of a removable USB stick. stick_with
 * derives variants of that info report by replacing or dropping one line.
 */
#pragma once

// Disk utility reports as macOS prints them, for the tests of the drive list.

#include <stdexcept>
#include <string>

namespace kiln::testing {

// physical_disks takes "/dev/disk0" and "/dev/disk4" from this text. The partition lines below
// each disk are not taken.
inline constexpr const char* kListPhysical =
    "/dev/disk0 (internal, physical):\n"
    "   #:                       TYPE NAME                    SIZE       IDENTIFIER\n"
    "   0:      GUID_partition_scheme                        *500.3 GB   disk0\n"
    "   1:             Apple_APFS_ISC Container disk1         524.3 MB   disk0s1\n"
    "   2:                 Apple_APFS Container disk3         494.4 GB   disk0s2\n"
    "\n"
    "/dev/disk4 (external, physical):\n"
    "   #:                       TYPE NAME                    SIZE       IDENTIFIER\n"
    "   0:     FDisk_partition_scheme                        *31.0 GB    disk4\n"
    "   1:             Windows_FAT_32 BOOT                    268.4 MB   disk4s1\n"
    "   2:                      Linux                         30.7 GB    disk4s2\n"
    "\n";

// `diskutil info` of a SanDisk stick.
inline constexpr const char* kUsbStickInfo =
    "   Device Identifier:         disk4\n"
    "   Device Node:               /dev/disk4\n"
    "   Whole:                     Yes\n"
    "   Part of Whole:             disk4\n"
    "   Device / Media Name:       Cruzer Blade\n"
    "\n"
    "   Volume Name:               Not applicable (no file system)\n"
    "   Mounted:                   Not applicable (no file system)\n"
    "   File System:               None\n"
    "\n"
    "   Content (IOContent):       FDisk_partition_scheme\n"
    "   OS Can Be Installed:       No\n"
    "   Media Type:                Generic\n"
    "   Protocol:                  USB\n"
    "   SMART Status:              Not Supported\n"
    "\n"
    "   Disk Size:                 31.0 GB (31004295168 Bytes) (exactly 60555264 512-Byte-Units)\n"
    "   Device Block Size:         512 Bytes\n"
    "\n"
    "   Media OS Use Only:         No\n"
    "   Media Read-Only:           No\n"
    "   Volume Read-Only:          Not applicable (no file system)\n"
    "\n"
    "   Device Location:           External\n"
    "   Removable Media:           Removable\n"
    "   Media Removal:             Software-Activated\n"
    "\n"
    "   Solid State:               Info not available\n"
    "   Virtual:                   No\n";

// The stick's report with one line replaced (or removed, when `with` is empty).
inline std::string stick_with(const std::string& line_start, const std::string& with) {
  std::string text = kUsbStickInfo;
  // The three-space prefix matches the indent of each report line, so the key must begin a line
  // rather than sit inside another value.
  const auto at = text.find("   " + line_start);
  // Throwing makes a mistyped key fail the test, instead of silently testing the unchanged report.
  if (at == std::string::npos) throw std::logic_error("no line " + line_start);
  const auto end = text.find('\n', at) + 1;
  // An empty replacement drops the whole line, newline included. Otherwise the new text gets the
  // same indent and its own newline. For example, stick_with("Protocol:", "") leaves a report with
  // no protocol.
  text.replace(at, end - at, with.empty() ? "" : "   " + with + "\n");
  return text;
}

}  // namespace kiln::testing
