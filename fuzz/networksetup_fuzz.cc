// networksetup's answers: the hardware port listing, the current network and
// the preferred networks. Input: listing NUL current NUL preferred.

#include <string>

#include "base/text.h"
#include "fuzz/input_parts.h"
#include "fuzz/must.h"
#include "settings/wifi_scan.h"
#include "wifitest/networksetup_answers.h"

using kiln::fuzz::must;

namespace {

// One trimmed, non-empty line of the answer.
bool is_line_of(std::string_view value, std::string_view answer) {
  // trim(value) == value rules out leading or trailing whitespace: "en0" passes, " en0" fails. The
  // value must also be one line and appear in the answer.
  return !value.empty() && kiln::trim(value) == value && value.find('\n') == std::string_view::npos &&
         answer.find(value) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Three parts split at the first two NULs; any later NUL stays in the third part.
  const auto parts = kiln::fuzz::input_parts(data, size, 3);
  if (const auto device = kiln::wifi_device(parts[0])) {
    must(is_line_of(*device, parts[0]), "the device is a trimmed word of the listing");
    // A device is only found when the listing names a Wi-Fi or AirPort port somewhere.
    must(parts[0].find("Wi-Fi") != std::string_view::npos || parts[0].find("AirPort") != std::string_view::npos,
         "a device comes from a Wi-Fi port");
  }
  if (const auto network = kiln::current_network(parts[1])) {
    must(is_line_of(*network, parts[1]), "the network is a trimmed part of the answer");
    // An answer whose name contains "redacted" must give no network.
    must(network->find("redacted") == std::string::npos, "a withheld name is no network");
  }
  const auto preferred = kiln::parse_preferred_networks(parts[2]);
  // Any network found means the heading appeared in the text.
  if (!preferred.empty()) {
    must(parts[2].find("Preferred networks on") != std::string_view::npos, "networks come only after the heading");
  }
  // Every name must itself be a trimmed, one-line piece of the answer.
  for (const auto& name : preferred) must(is_line_of(name, parts[2]), "a preferred network is a trimmed line");
  return 0;
}
