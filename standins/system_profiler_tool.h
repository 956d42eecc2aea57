#pragma once

// Our `system_profiler`: the Wi-Fi report in macOS's JSON, from what
// NetworkManager's last scan saw. Without NetworkManager it gives the report
// of a Mac without Wi-Fi.
//
//   system_profiler SPAirPortDataType -json

#include <ostream>
#include <string>
#include <vector>

#include "standins/nmcli.h"

namespace kiln::standin {

// The report of every Wi-Fi device: the network in use as the current one,
// every other named network as a local one.
// `note` gets what went wrong asking NetworkManager, if anything.
std::string airport_report(const std::string& nmcli, std::string* note);

// nmcli's signal quality (0-100) as dBm, by undoing NetworkManager's own
// conversion, which maps -100..-40 dBm linearly onto 0..100.
int signal_dbm(int percent);

int system_profiler_main(const std::vector<std::string>& args, const std::string& nmcli, std::ostream& out,
                         std::ostream& err);

}  // namespace kiln::standin
