#pragma once

// An event sink for tests: keeps every event in order and lets a test wait
// for one to arrive.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "events/events.h"

namespace kiln::testing {

class RecordingSink : public EventSink {
 public:
  struct Event {
    std::string name;
    ordered_json payload;
  };

  void emit(std::string_view event, const ordered_json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), payload});
    arrived_.notify_all();
  }

  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : events()) out.push_back(e.name);
    return out;
  }
  // Waits until an event of this name has arrived; false on timeout.
  bool wait_for(const std::string& name, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] {
      for (const auto& e : events_) {
        if (e.name == name) return true;
      }
      return false;
    });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Event> events_;
};

}  // namespace kiln::testing
