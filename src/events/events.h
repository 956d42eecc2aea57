#pragma once

// Named events from the back end to every listener in the page. Sending is
// fire-and-forget: a lost event never stops the work that sent it.

#include <string_view>

#include "base/json.h"

namespace kiln {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // May be called from any thread; must not block on the page.
  virtual void emit(std::string_view event, const ordered_json& payload) = 0;
};

// Sends a payload record under its own event name; every failure is ignored.
template <typename Payload>
void emit(EventSink& sink, const Payload& payload) noexcept {
  try {
    sink.emit(Payload::kEvent, payload.to_json());
  } catch (...) {
  }
}

}  // namespace kiln
