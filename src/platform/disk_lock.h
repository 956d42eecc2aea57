#pragma once

// Two flashes never write one stick, whoever runs them: a lock on the disk
// that every user's kilnpress takes part in and none can squat. It is an
// flock on the kernel's own world-readable node for the disk in sysfs,
// which no user can create, remove or replace; the exclusive open of the
// disk while it is written stays the last word.

#include <optional>
#include <string>

#include "base/result.h"

namespace kiln {

class DiskLock {
 public:
  // `device` is "/dev/disk{N}", N the kernel's diskseq. None when another
  // process holds the disk's lock. A disk not found here (gone, or no disk
  // of this machine) gives a lock that holds nothing: the request's own
  // checks refuse such a disk.
  static Result<std::optional<DiskLock>> try_take(const std::string& device);

  DiskLock(DiskLock&& other) noexcept;
  DiskLock& operator=(DiskLock&& other) noexcept;
  DiskLock(const DiskLock&) = delete;
  DiskLock& operator=(const DiskLock&) = delete;
  ~DiskLock();

 private:
  explicit DiskLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace kiln
