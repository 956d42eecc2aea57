/*
 * Runs a Wi-Fi password test end to end. It finds the Wi-Fi device, notes the current network, and
 * asks the profiler whether the network is listed. It then tries to join and finally rejoins the
 * previous network. Every tool goes through context.runner with its own limit, and phase events
 * are emitted before scanning, connecting and restoring. The password is wiped right after the
 * join and again on any exit. wifi_test_on_worker runs the test on another thread and turns
 * exceptions into a failure.
 */
#include "wifitest/wifi_test.h"

#include <algorithm>
#include <future>

#include "events/event_payloads.h"
#include "settings/wifi_scan.h"
#include "wifitest/networksetup_answers.h"
#include "wifitest/password.h"

namespace kiln {
namespace {

// Counted in bytes, not characters, as IEEE 802.11 limits an SSID to 32 bytes.
constexpr std::size_t kMaxSsidBytes = 32;
constexpr const char* kDefaultDevice = "en0";

// Wipes the password however the test ends.
struct WipedOnExit {
  // Holds a reference, so the destructor wipes whatever the caller's optional holds when the test
  // returns.
  std::optional<std::string>& secret;
  ~WipedOnExit() {
    if (secret) wipe(*secret);
  }
};

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Redacted names never make a network count as missing: it may be among them.
bool missing_from(const TimedRun& report, const std::string& ssid) {
  // A report that timed out or failed to run proves nothing, so the network is not counted
  // missing.
  if (!report.finished()) return false;
  const WifiScan listed = parse_airport_json(report.text);
  return !listed.redacted && std::none_of(listed.networks.begin(), listed.networks.end(),
                                          [&](const WifiNetwork& network) { return network.ssid == ssid; });
}

}  // namespace

ordered_json WifiTestResult::to_json() const {
  return ordered_json{{"outcome", outcome_name(outcome)},
                      {"message", message},
                      {"previous", previous ? ordered_json(*previous) : ordered_json(nullptr)},
                      {"restored", restored ? ordered_json(*restored) : ordered_json(nullptr)}};
}

WifiTestResult run_wifi_test(const WifiTestContext& context, const std::string& ssid,
                             std::optional<std::string> password) {
  WipedOnExit wiped{password};
  const auto started = context.now();
  // The profiler and join limits are computed from this time already spent.
  auto elapsed = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(context.now() - started); };
  const auto& limits = context.limits;
  const std::string& networksetup = context.tools.networksetup;
  ToolRunner& runner = context.runner;

  if (ssid.empty() || ssid.size() > kMaxSsidBytes) {
    return {Outcome::kError, "The test failed: enter the network name first", std::nullopt, std::nullopt};
  }

  emit(context.events, WifiTestPhase{"scanning", ssid});
  const auto listing = runner.run({networksetup, "-listallhardwareports"}, limits.port_listing);
  // Falls back to en0 when the listing did not finish or names no Wi-Fi port.
  const std::string device = (listing.finished() ? wifi_device(listing.text) : std::nullopt).value_or(kDefaultDevice);

  const auto current = runner.run({networksetup, "-getairportnetwork", device}, limits.current_network);
  const auto previous = current.finished() ? current_network(current.text) : std::nullopt;

  const auto report =
      runner.run({context.tools.system_profiler, "SPAirPortDataType", "-json"}, limits.profiler(elapsed()));
  const bool missing = missing_from(report, ssid);

  emit(context.events, WifiTestPhase{"connecting", ssid});
  std::vector<std::string> join_argv = {networksetup, "-setairportnetwork", device, ssid};
  std::optional<std::string> join_input;
  // When networksetup can read the password from input, "-" goes on the command line and the
  // password plus a newline goes to standard input. Otherwise the password is the last argument.
  if (password && context.tools.networksetup_reads_password_from_input) {
    join_argv.push_back("-");
    join_input = *password + "\n";
  } else if (password) {
    join_argv.push_back(*password);
  }
  auto joined = runner.run(std::move(join_argv), limits.join(elapsed()), std::move(join_input));
  const Outcome outcome = classify_join(joined, missing);
  // Built before the wipes below, with every echo of the password masked.
  const std::string message =
      outcome_message(outcome, ssid, password ? without_secret(joined.text, *password) : joined.text);
  // Nothing after the join needs the password or its echo.
  wipe(joined.text);
  if (password) wipe(*password);

  std::optional<bool> restored;
  // Rejoins only a known previous network other than the tested one; otherwise restored stays
  // empty and to_json writes null.
  if (previous && *previous != ssid) {
    emit(context.events, WifiTestPhase{"restoring", *previous});
    const auto back = runner.run({networksetup, "-setairportnetwork", device, *previous}, limits.switch_back);
    // As with the join, exit status 0 is not enough: a "Failed" or "Error" in the text
    // (case-sensitive here) means the network was not restored.
    restored = back.finished() && back.success && !contains(back.text, "Failed") && !contains(back.text, "Error");
  }
  return {outcome, message, previous, restored};
}

Result<WifiTestResult> wifi_test_on_worker(const WifiTestContext& context, SecretStore& secrets, std::string ssid,
                                           std::string psk) {
  try {
    // The captured references stay valid because get() blocks until the worker returns.
    auto task = std::async(std::launch::async, [&context, &secrets, &ssid, &psk] {
      return run_wifi_test(context, ssid, take_test_password(psk, secrets));
    });
    return task.get();
  } catch (const std::exception& e) {
    // An exception may come before take_test_password has wiped `psk`, so it is wiped here too.
    wipe(psk);
    return fail(std::string("Wi-Fi test crashed: ") + e.what());
  } catch (...) {
    wipe(psk);
    return fail("Wi-Fi test crashed: unknown error");
  }
}

}  // namespace kiln
