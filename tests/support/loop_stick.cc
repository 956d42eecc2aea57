/*
 * Attaches backing files as loop devices through losetup for tests that run as root, and detaches
 * them again. run_tool is the shared way to run a program and fold the way it ended into one
 * status number. Attached records the loop node and the kernel's disk sequence number at
 * construction. identifier and the device names are built from that number, and detach uses it to
 * find and release mounts under /run/kilnpress/volumes before detaching the node.
 */
#include "tests/support/loop_stick.h"

#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "base/files.h"
#include "base/text.h"
#include "platform/process.h"
#include "standins/mounts.h"

namespace kiln::testing {
namespace {

constexpr const char* kLosetup = "/usr/sbin/losetup";

}  // namespace

std::string loop_skip_reason() {
  // An empty result from this function means the tests can run.
  if (::geteuid() != 0) return "needs root for loop devices and mounts";
  if (::access("/dev/loop-control", F_OK) != 0) return "this machine has no loop devices";
  return "";
}

Ran run_tool(const std::string& program, std::vector<std::string> args, std::optional<std::string> input) {
  args.insert(args.begin(), program);
  ProcessOptions options;
  options.input = std::move(input);
  options.err = Output::kCapture;
  auto done = run(args, options);
  if (!done) throw std::runtime_error("cannot run " + program + ": " + done.error());
  // Success maps to 0, a normal exit to its code, and a signal to 128 plus its number; for
  // example, SIGKILL (9) gives 137.
  return {done->status.success() ? 0 : (done->status.exited ? done->status.code : 128 + done->status.signal),
          std::move(done->out), std::move(done->err)};
}

Attached::Attached(const std::string& file, Access access, std::uint64_t offset, std::uint64_t size) {
  std::vector<std::string> args = {"--find", "--show", file};
  // Options are inserted before --find so the file name stays the last argument.
  if (access == Access::kReadOnly) args.insert(args.begin(), "--read-only");
  if (size != 0) {
    // A size of 0 attaches the whole file and ignores offset; offset 1048576 with size 4194304
    // attaches the 4 MiB that start at 1 MiB.
    args.insert(args.begin(), {"--offset", std::to_string(offset), "--sizelimit", std::to_string(size)});
  }
  const Ran attached = run_tool(kLosetup, args);
  if (attached.status != 0) throw std::runtime_error("losetup failed: " + attached.err);
  // --show prints the node it allocated, such as /dev/loop3, followed by a newline that trim
  // removes.
  node_ = std::string(trim(attached.out));
  // The disk sequence number is read from sysfs under the node's base name and fixes identifier()
  // as "disk" followed by that number.
  seq_ = *parse_u64(trim(*read_file("/sys/block/" + file_name_of(node_) + "/diskseq")));
}

void Attached::detach() {
  // An empty node_ after detach or detached_elsewhere makes any later call, including the
  // destructor's, do nothing.
  if (node_.empty()) return;
  // With seq_ 12 the prefix is "/run/kilnpress/volumes/disk12s", and every mount point that starts
  // with it is released.
  const std::string ours = "/run/kilnpress/volumes/" + identifier() + "s";
  for (const auto& entry : standin::current_mounts()) {
    // MNT_DETACH unmounts lazily, so a mount that is still busy does not block the detach.
    if (entry.mount_point.starts_with(ours)) ::umount2(entry.mount_point.c_str(), MNT_DETACH);
  }
  run_tool(kLosetup, {"--detach", node_});
  // While anything else has the device open for a moment (another test's
  // losetup scanning for a free one), the kernel only marks it to go; wait
  // until it has, so the test sees the detached state it asked for.
  const std::string backing = "/sys/block/" + file_name_of(node_) + "/loop/backing_file";
  // Polls at most 200 times at 10 ms, about 2 s, and then clears node_ whether or not the backing
  // file has gone.
  for (int i = 0; i < 200 && std::filesystem::exists(backing); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  node_.clear();
}

}  // namespace kiln::testing
