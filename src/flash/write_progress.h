#pragma once

// Turning the meter's percentages into progress, speed and remaining time,
// and the writer's error output into a message the user can act on.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "events/event_payloads.h"
#include "flash/metered_pipeline.h"

namespace kiln {

struct SpeedSample {
  Clock::time_point time;
  std::uint8_t percent;
};

// Oldest first; a sample is kept only when the percentage moves, and the
// window shrinks to about 12 seconds.
class SpeedWindow {
 public:
  // True when the sample was taken (a new percentage).
  bool add(SpeedSample sample);
  // Needs a rising percentage over at least 2 seconds.
  std::optional<WriteSpeed> speed(std::uint64_t image_size) const;

 private:
  std::deque<SpeedSample> samples_;
};

WriteSpeed write_speed_of(double megabytes_per_second);
std::uint64_t write_eta_secs(std::uint64_t image_size, std::uint8_t percent, const WriteSpeed& speed);
std::uint64_t verify_eta_secs(std::uint64_t elapsed_secs, std::uint8_t percent);

// The last line of `text` that is not blank, as written.
std::optional<std::string> last_nonblank_line(std::string_view text);

// The final message for a writer that exited unsuccessfully, from its error
// output and the percentage of the image it had surely taken (0: none);
// `permission` says whether to open the privacy settings.
struct WriteFailure {
  std::string message;
  bool permission = false;
};
WriteFailure classify_write_failure(std::string_view error_output, std::uint8_t percent_taken);

}  // namespace kiln
