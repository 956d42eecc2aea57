#pragma once

// A loop device over a slice of another device, set to clear itself when its
// last user closes it, so a mount built on it leaves nothing behind once it
// is released.

#include <cstdint>
#include <string>

#include "base/result.h"

namespace kiln::standin {

class LoopDevice {
 public:
  // Holds the device open until destroyed; whoever opens it meanwhile (a
  // mount, fusefat) keeps it alive after that.
  static Result<LoopDevice> attach(const std::string& backing, std::uint64_t offset, std::uint64_t size);

  LoopDevice(LoopDevice&& other) noexcept;
  LoopDevice& operator=(LoopDevice&&) = delete;
  ~LoopDevice();

  const std::string& path() const { return path_; }

 private:
  LoopDevice(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};

}  // namespace kiln::standin
