#pragma once

// The write and the read-back are each one shell pipeline, metered by pv into
// a file and watched until it ends. Each poll reads the meter, and every
// fourth one repeats the unmount, since a desktop may mount a volume again
// the moment a partition table appears.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"
#include "platform/process.h"
#include "platform/tools.h"

namespace kiln {

using Clock = std::chrono::steady_clock;

// How often a pipeline is looked at, and the clock its speeds and remaining
// times are measured by; tests pass their own.
struct PollTiming {
  std::chrono::milliseconds interval{700};
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
};

struct MeteredPipeline {
  std::string name;                       // "writer", "reader": for its errors
  std::string script;                     // run as {sh, "-c", script}
  std::optional<std::string> meter_file;  // where pv -n writes, when metered
  std::function<void()> keep_unmounted;
  // Called on every poll with the meter's latest reading; none when the
  // pipeline is not metered or the meter has not spoken yet.
  std::function<void(std::optional<std::uint8_t> percent)> on_poll;
  // Asked on every poll; true stops the whole pipeline, which then ends
  // killed.
  std::function<bool()> stop_requested;
};

// Runs the pipeline to its end and answers how it ended; fails only when it
// could not be started ("could not start writer: …") or watched ("writer
// error: …").
Result<ExitStatus> run_metered(const MeteredPipeline& pipeline, const Tools& tools, const PollTiming& timing);

// The meter's last reading: the last non-blank piece of pv -n's output,
// when it is a percentage 0–255.
std::optional<std::uint8_t> meter_percent(std::string_view text);

}  // namespace kiln
