/*
 * Serialises each event payload to JSON with its keys inserted in a fixed order, writing an absent
 * optional value as null.
 */
#include "events/event_payloads.h"

namespace kiln {
namespace {

// An empty optional becomes JSON null instead of a missing key, so each payload type always
// carries the same keys.
template <typename T>
ordered_json or_null(const std::optional<T>& value) {
  return value ? ordered_json(*value) : ordered_json(nullptr);
}

}  // namespace

// ordered_json keeps insertion order, so the order of keys written in each to_json is the order
// the page receives.
ordered_json Progress::to_json() const { return ordered_json{{"percent", or_null(percent)}, {"line", line}}; }

ordered_json PhaseEvent::to_json() const {
  return ordered_json{{"phase", phase}, {"step", step}, {"steps", steps}, {"eta_secs", or_null(eta_secs)}};
}

ordered_json WriteSpeed::to_json() const { return ordered_json{{"mbps", mbps}, {"tier", tier}, {"label", label}}; }

ordered_json FlashDone::to_json() const { return ordered_json{{"success", success}, {"message", message}}; }

ordered_json VerifyDone::to_json() const { return ordered_json{{"success", success}, {"message", message}}; }

ordered_json DownloadProgress::to_json() const {
  return ordered_json{{"image_id", image_id}, {"percent", or_null(percent)}, {"line", line}};
}

ordered_json DownloadDone::to_json() const {
  return ordered_json{{"image_id", image_id}, {"success", success}, {"message", message}};
}

ordered_json AdoptionStarted::to_json() const { return ordered_json{{"enrollment_id", enrollment_id}}; }

ordered_json WifiTestPhase::to_json() const { return ordered_json{{"phase", phase}, {"ssid", ssid}}; }

}  // namespace kiln
