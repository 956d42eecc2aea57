#pragma once

// Our `networksetup`: the Wi-Fi verbs, answered through NetworkManager with
// macOS's texts and exit statuses.
//
//   networksetup -listallhardwareports
//   networksetup -getairportnetwork <device>
//   networksetup -setairportnetwork <device> <network> [<password>]
//   networksetup -listpreferredwirelessnetworks <device>

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace kiln::standin {

int networksetup_main(const std::vector<std::string>& args, const std::string& nmcli, std::istream& in, std::ostream& out,
                      std::ostream& err);

}  // namespace kiln::standin
