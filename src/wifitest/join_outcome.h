#pragma once

// What a join attempt means for the user: its classification and sentence.

#include <string>
#include <string_view>

#include "wifitest/timed_run.h"

namespace kiln {

enum class Outcome { kSuccess, kWrongPassword, kNotInRange, kTimeout, kError };

// "success", "wrong_password", "not_in_range", "timeout" or "error".
std::string_view outcome_name(Outcome outcome);

// `network_missing`: the profiler's full report did not list the network.
Outcome classify_join(const TimedRun& join, bool network_missing);

// The sentence shown for `outcome`; an error quotes the first line of the
// join's text, which the caller has already cleared of the password.
std::string outcome_message(Outcome outcome, std::string_view ssid, std::string_view join_text);

}  // namespace kiln
