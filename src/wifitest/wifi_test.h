#pragma once

// The Wi-Fi password test: joins the network briefly with networksetup,
// classifies what happened, and puts the Mac back on the network it was on.

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "events/events.h"
#include "platform/secret_store.h"
#include "platform/tools.h"
#include "wifitest/join_outcome.h"
#include "wifitest/timed_run.h"

namespace kiln {

struct WifiTestResult {
  Outcome outcome = Outcome::kError;
  std::string message;
  std::optional<std::string> previous;  // the network the Mac was on
  std::optional<bool> restored;         // none: no switch back was tried
  ordered_json to_json() const;
};

// Time limits of the tools. The profiler and the join share one budget
// counted from the start of the test; the join always gets its floor.
struct WifiTestLimits {
  using ms = std::chrono::milliseconds;
  ms port_listing{4000};
  ms current_network{4000};
  ms budget{20000};
  ms profiler_cap{8000};
  ms join_floor{6000};
  ms switch_back{8000};

  ms rest(ms elapsed) const { return std::max(budget - elapsed, ms{0}); }
  ms profiler(ms elapsed) const { return std::min(rest(elapsed), profiler_cap); }
  ms join(ms elapsed) const { return std::max(rest(elapsed), join_floor); }
};

struct WifiTestContext {
  const Tools& tools;
  EventSink& events;
  ToolRunner& runner;
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  WifiTestLimits limits{};
};

// Runs the test on the calling thread, sending "wifi-test-phase" events.
// The password is wiped before this returns.
WifiTestResult run_wifi_test(const WifiTestContext& context, const std::string& ssid,
                             std::optional<std::string> password);

// The `wifi_test` command: looks up the password and runs the test on a
// worker thread of its own, so the caller's thread only waits. Fails only when
// that worker does not complete.
Result<WifiTestResult> wifi_test_on_worker(const WifiTestContext& context, SecretStore& secrets, std::string ssid,
                                           std::string psk);

}  // namespace kiln
