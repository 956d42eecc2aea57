/*
 * Runs a shell pipeline with its output discarded and polls it until it exits. Each round may kill
 * it on request, keeps disks unmounted every fourth poll, and reports a percentage read from a
 * meter file.
 */
#include "flash/metered_pipeline.h"

#include "base/files.h"
#include "base/text.h"

namespace kiln {

// Keeps the last non-blank piece between CR or LF, so "10\r55\r" gives 55; a non-number or a value
// over 255 gives nullopt.
std::optional<std::uint8_t> meter_percent(std::string_view text) {
  std::string_view last;
  for (const auto piece : split_any(text, "\r\n")) {
    if (!trim(piece).empty()) last = piece;
  }
  const auto value = parse_u64(trim(last));
  if (!value || *value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(*value);
}

Result<ExitStatus> run_metered(const MeteredPipeline& pipeline, const Tools& tools, const PollTiming& timing) {
  ProcessOptions options;
  options.out = Output::kDiscard;
  auto started = Process::start({tools.sh, "-c", pipeline.script}, options);
  if (!started) return fail("could not start " + pipeline.name + ": " + started.error());
  const auto watch_failed = [&pipeline](const std::string& why) { return fail(pipeline.name + " error: " + why); };
  Process& process = **started;
  for (int poll = 1;; ++poll) {
    auto exited = process.try_wait();
    if (!exited) return watch_failed(exited.error());
    if (*exited) return **exited;
    if (pipeline.stop_requested && pipeline.stop_requested()) {
      process.kill();
      auto killed = process.wait();
      if (!killed) return watch_failed(killed.error());
      return killed->status;
    }
    // poll starts at 1, so this runs on polls 4, 8, 12 and so on.
    if (poll % 4 == 0 && pipeline.keep_unmounted) pipeline.keep_unmounted();
    if (pipeline.on_poll) {
      pipeline.on_poll(pipeline.meter_file ? meter_percent(read_file(*pipeline.meter_file).value_or(""))
                                           : std::nullopt);
    }
    auto waited = process.wait_up_to(timing.interval);
    if (!waited) return watch_failed(waited.error());
    if (*waited) return **waited;
  }
}

}  // namespace kiln
