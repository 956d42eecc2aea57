#pragma once

// Runs one external program under a time limit, asking every poll interval
// whether it has ended, so that a hung tool costs no more than its limit.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kiln {

struct TimedRun {
  enum class Ending { kFinished, kFailedToRun, kTimedOut };
  Ending ending = Ending::kFinished;
  bool success = false;  // finished with exit status 0
  // Finished: standard output then standard error, as UTF-8. Failed to run:
  // "{program}: {error}". Timed out: empty.
  std::string text;

  bool finished() const { return ending == Ending::kFinished; }
};

inline constexpr std::chrono::milliseconds kPollInterval{100};

// Both outputs captured; standard input is `input`, or closed without it.
// The argument strings and the input are wiped as soon as the program has
// them, since either may hold a password.
TimedRun timed_run(std::vector<std::string> argv, std::chrono::milliseconds limit,
                   std::chrono::milliseconds poll = kPollInterval, std::optional<std::string> input = {});

// The one way the Wi-Fi test reaches its tools, so tests can script the tools
// and the passing of time.
class ToolRunner {
 public:
  virtual ~ToolRunner() = default;
  virtual TimedRun run(std::vector<std::string> argv, std::chrono::milliseconds limit,
                       std::optional<std::string> input = {}) = 0;
};

class PollingRunner : public ToolRunner {
 public:
  explicit PollingRunner(std::chrono::milliseconds poll = kPollInterval) : poll_(poll) {}
  TimedRun run(std::vector<std::string> argv, std::chrono::milliseconds limit,
               std::optional<std::string> input = {}) override {
    return timed_run(std::move(argv), limit, poll_, std::move(input));
  }

 private:
  std::chrono::milliseconds poll_;
};

}  // namespace kiln
