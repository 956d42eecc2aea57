#pragma once

// The event payloads, each serialised with its keys in a fixed order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace kiln {

struct Progress {
  static constexpr std::string_view kEvent = "flash-progress";
  std::optional<std::uint8_t> percent;  // null: a status line without a percentage
  std::string line;
  ordered_json to_json() const;
};

struct PhaseEvent {
  static constexpr std::string_view kEvent = "flash-phase";
  std::string phase;  // "prepare", "write" or "verify"
  std::uint8_t step = 0;
  std::uint8_t steps = 2;
  std::optional<std::uint64_t> eta_secs;
  ordered_json to_json() const;
};

struct WriteSpeed {
  static constexpr std::string_view kEvent = "write-speed";
  double mbps = 0;
  std::string tier;
  std::string label;
  ordered_json to_json() const;
};

struct FlashDone {
  static constexpr std::string_view kEvent = "flash-done";
  bool success = false;
  std::string message;
  ordered_json to_json() const;
};

// The end of a check of a stick (`verify_stick`), as "flash-done" ends a flash.
struct VerifyDone {
  static constexpr std::string_view kEvent = "verify-done";
  bool success = false;
  std::string message;
  ordered_json to_json() const;
};

struct DownloadProgress {
  static constexpr std::string_view kEvent = "download-progress";
  std::string image_id;
  std::optional<std::uint8_t> percent;
  std::string line;
  ordered_json to_json() const;
};

struct DownloadDone {
  static constexpr std::string_view kEvent = "download-done";
  std::string image_id;
  bool success = false;
  std::string message;
  ordered_json to_json() const;
};

struct AdoptionStarted {
  static constexpr std::string_view kEvent = "adoption-started";
  std::string enrollment_id;
  ordered_json to_json() const;
};

// A step of the Wi-Fi password test.
struct WifiTestPhase {
  static constexpr std::string_view kEvent = "wifi-test-phase";
  std::string phase;  // "scanning", "connecting" or "restoring"
  std::string ssid;
  ordered_json to_json() const;
};

}  // namespace kiln
