#pragma once

// Real loop devices as sticks, for tests that need root.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiln::testing {

// Why loop-device tests cannot run here, or empty when they can.
std::string loop_skip_reason();

struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs a tool to completion with captured output; throws if it cannot start.
Ran run_tool(const std::string& program, std::vector<std::string> args, std::optional<std::string> input = {});

// A backing file attached as a loop device for the life of the object. Its
// mounts are released and the device detached even when a test fails.
class Attached {
 public:
  // kReadOnly: as a stick with its lock switch on (`losetup --read-only`).
  enum class Access { kReadWrite, kReadOnly };
  // With `size`, only the `size` bytes from `offset` (one partition of a stick).
  explicit Attached(const std::string& file, Access access = Access::kReadWrite, std::uint64_t offset = 0,
                    std::uint64_t size = 0);
  ~Attached() { detach(); }
  Attached(const Attached&) = delete;
  Attached& operator=(const Attached&) = delete;

  void detach();
  // The test detached the device itself (a hook of the stand-ins did): the
  // node may already be another test's stick, so it is left alone.
  void detached_elsewhere() { node_.clear(); }

  const std::string& node() const { return node_; }
  std::string identifier() const { return "disk" + std::to_string(seq_); }
  std::string device() const { return "/dev/" + identifier(); }
  std::string raw_device() const { return "/dev/r" + identifier(); }

 private:
  std::string node_;
  std::uint64_t seq_ = 0;
};

}  // namespace kiln::testing
