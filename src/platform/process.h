#pragma once

// The one place external programs are started: always by argument vector.
// The few pipelines that are shell scripts by design are such a
// vector too ({sh, "-c", script}), with every operand shell-quoted.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace kiln {

struct ExitStatus {
  bool exited = true;  // false: ended by a signal
  int code = 0;
  int signal = 0;

  bool success() const { return exited && code == 0; }
  // "exit status: 22" or "signal: 9 (SIGKILL)".
  std::string describe() const;
};

enum class Output { kCapture, kDiscard, kInherit };

struct ProcessOptions {
  std::optional<std::string> input;  // bytes for standard input; none: /dev/null
  bool inherit_input = false;        // without `input`: share ours (a stream too large to hold)
  Output out = Output::kCapture;
  Output err = Output::kDiscard;
  std::vector<std::pair<std::string, std::string>> extra_env;
  std::optional<std::chrono::milliseconds> time_limit;  // run() only
  // Killed when the thread that started it ends, or the whole program dies,
  // so that a killed kilnpress leaves nothing running on a stick. Off only
  // for programs handed work that outlives us (a browser to open a page).
  bool die_with_parent = true;
  // Most bytes kept of each captured stream; the rest is read and dropped,
  // so a program that talks without end cannot exhaust our memory.
  std::size_t output_limit = 64 << 20;
};

struct Completed {
  ExitStatus status;
  std::string out;  // raw bytes; decode with lossy_utf8
  std::string err;
  bool timed_out = false;
  bool overflowed = false;  // a captured stream passed the output limit
};

// A started program. Destroying it neither waits for nor stops the program;
// it is reaped in the background when it ends.
class Process {
 public:
  // Fails with the system's reason when the program cannot be started.
  static Result<std::unique_ptr<Process>> start(const std::vector<std::string>& argv, ProcessOptions options = {});
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  // Has it exited? Never blocks.
  Result<std::optional<ExitStatus>> try_wait();
  // Like try_wait, after waiting at most `limit` for the program to exit:
  // a poll interval that ends early when the program does.
  Result<std::optional<ExitStatus>> wait_up_to(std::chrono::milliseconds limit);
  // Waits for the exit and for the captured output; with a limit, a program
  // still running after it is killed and reported as timed out.
  Result<Completed> wait(std::optional<std::chrono::milliseconds> limit = std::nullopt);
  // Ends the program and everything it started (its process group).
  void kill();

 private:
  struct Pipes;
  Process(pid_t pid, std::shared_ptr<Pipes> pipes);

  pid_t pid_;
  int pidfd_ = -1;  // readable once the program has exited
  std::optional<ExitStatus> status_;
  std::shared_ptr<Pipes> pipes_;
};

// Starts, feeds, and waits: the usual way to run a tool.
Result<Completed> run(const std::vector<std::string>& argv, ProcessOptions options = {});

}  // namespace kiln
