/*
 * Turns meter readings into speeds, remaining times and failure messages. SpeedWindow keeps recent
 * time and percent samples and derives megabytes per second across them, which write_speed_of
 * rounds and places in a tier. The two estimators work from that speed or from elapsed time, and
 * classify_write_failure picks a message from the writer's error text in a fixed order.
 */
#include "flash/write_progress.h"

#include <algorithm>
#include <cmath>

#include "base/text.h"

namespace kiln {

bool SpeedWindow::add(SpeedSample sample) {
  // Only a changed reading is kept, so the newest sample marks when the percentage last moved.
  if (!samples_.empty() && samples_.back().percent == sample.percent) return false;
  samples_.push_back(sample);
  // Old samples are dropped once the window spans over 12 s, but two always stay so a rate can
  // still be formed.
  while (samples_.size() > 2 && samples_.back().time - samples_.front().time > std::chrono::seconds(12)) {
    samples_.pop_front();
  }
  return true;
}

std::optional<WriteSpeed> SpeedWindow::speed(std::uint64_t image_size) const {
  if (samples_.empty()) return std::nullopt;
  const SpeedSample& oldest = samples_.front();
  const SpeedSample& newest = samples_.back();
  const double seconds = std::chrono::duration<double>(newest.time - oldest.time).count();
  if (newest.percent <= oldest.percent || seconds < 2.0) return std::nullopt;
  // For example, a 1,000,000,000-byte image going from 10% to 20% in 5 s gives 100,000,000 bytes,
  // which is 20 MB/s and the standard tier.
  const double bytes = static_cast<double>(image_size) * (newest.percent - oldest.percent) / 100.0;
  return write_speed_of(bytes / seconds / 1'000'000.0);
}

WriteSpeed write_speed_of(double megabytes_per_second) {
  const double mbps = std::round(megabytes_per_second * 10.0) / 10.0;
  // The tier follows the measured value, not the rounded one.
  if (megabytes_per_second >= 30.0) return WriteSpeed{mbps, "high", "High-speed card"};
  if (megabytes_per_second >= 10.0) return WriteSpeed{mbps, "standard", "Standard-speed card"};
  return WriteSpeed{mbps, "slow", "Slow card"};
}

std::uint64_t write_eta_secs(std::uint64_t image_size, std::uint8_t percent, const WriteSpeed& speed) {
  const double remaining = percent > 100 ? 0.0 : 100.0 - percent;
  const double bytes_left = static_cast<double>(image_size) * remaining / 100.0;
  // The 0.1 MB/s floor avoids dividing by zero; 500,000,000 bytes left at 20 MB/s gives 25 s.
  return static_cast<std::uint64_t>(bytes_left / (std::max(speed.mbps, 0.1) * 1'000'000.0));
}

std::uint64_t verify_eta_secs(std::uint64_t elapsed_secs, std::uint8_t percent) {
  const std::uint64_t remaining = percent > 100 ? 0 : 100 - percent;
  // Extrapolates from elapsed time: 30 s at 25% gives 30 × 75 / 25 = 90 s left.
  return percent == 0 ? 0 : elapsed_secs * remaining / percent;
}

std::optional<std::string> last_nonblank_line(std::string_view text) {
  std::optional<std::string> last;
  for (const auto line : lines(text)) {
    if (!trim(line).empty()) last = std::string(line);
  }
  return last;
}

WriteFailure classify_write_failure(std::string_view error_output, std::uint8_t percent_taken) {
  const std::string lower = ascii_lower(error_output);
  const auto mentions = [&lower](std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return lower.find(w) != std::string::npos; });
  };
  // A disk held by another program is busy, whatever that program is called
  // (the holder's name could be "authopen" itself).
  if (mentions({" is in use by "})) return {"Write failed: " + last_nonblank_line(error_output).value_or("")};
  if (mentions({"not permitted", "removable", "not authorized", "authoriz", "authopen"})) {
    return {"Permission needed. I opened Privacy ▸ Removable Volumes — allow “Brenlowe Kiln Press”, then click Flash "
            "again.",
            true};
  }
  if (mentions({"cancel", "-60006"}) || trim(error_output).empty()) {
    // A writer that dies without a word after bytes went out was not cancelled.
    if (percent_taken > 0) {
      return {"Write failed after " + std::to_string(std::min<int>(percent_taken, 100)) +
              "%: the stick is incomplete and will not start a computer. Flash it again."};
    }
    return {"Authorization cancelled — nothing written."};
  }
  return {"Write failed: " + last_nonblank_line(error_output).value_or("")};
}

}  // namespace kiln
