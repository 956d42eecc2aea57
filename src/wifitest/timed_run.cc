#include "wifitest/timed_run.h"

#include <algorithm>

#include "base/text.h"
#include "platform/process.h"
#include "wifitest/password.h"

namespace kiln {
namespace {

TimedRun failed_to_run(const std::string& program, const std::string& error) {
  return TimedRun{TimedRun::Ending::kFailedToRun, false, program + ": " + error};
}

}  // namespace

TimedRun timed_run(std::vector<std::string> argv, std::chrono::milliseconds limit, std::chrono::milliseconds poll,
                   std::optional<std::string> input) {
  using std::chrono::steady_clock;
  const std::string program = argv.empty() ? std::string() : argv.front();
  const auto deadline = steady_clock::now() + limit;
  ProcessOptions options;
  options.out = Output::kCapture;
  options.err = Output::kCapture;
  options.input = std::move(input);  // the runner wipes it once fed
  auto started = Process::start(argv, std::move(options));
  for (auto& arg : argv) wipe(arg);
  if (!started) return failed_to_run(program, started.error());
  Process& process = **started;

  while (true) {
    auto ended = process.try_wait();
    if (!ended) {
      process.kill();
      return failed_to_run(program, ended.error());
    }
    if (*ended) break;
    const auto now = steady_clock::now();
    if (now >= deadline) {
      process.kill();
      // Reaped without waiting for its pipes, which a child that escaped the
      // kill could hold open; what it printed is not wanted.
      (void)process.wait_up_to(std::chrono::seconds(1));
      return TimedRun{TimedRun::Ending::kTimedOut, false, ""};
    }
    // Ends early when the program does.
    (void)process.wait_up_to(std::min(poll, std::chrono::ceil<std::chrono::milliseconds>(deadline - now)));
  }
  // What is left of the limit covers the output too, which a child the
  // program left behind could hold open.
  auto done = process.wait(std::max(std::chrono::ceil<std::chrono::milliseconds>(deadline - steady_clock::now()),
                                    std::chrono::milliseconds(0)));
  if (!done) return failed_to_run(program, done.error());
  if (done->timed_out) {
    wipe(done->out);
    wipe(done->err);
    return TimedRun{TimedRun::Ending::kTimedOut, false, ""};
  }
  std::string bytes = std::move(done->out) + done->err;
  TimedRun run{TimedRun::Ending::kFinished, done->status.success(), lossy_utf8(bytes)};
  wipe(bytes);
  wipe(done->err);
  return run;
}

}  // namespace kiln
