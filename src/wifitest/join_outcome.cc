#include "wifitest/join_outcome.h"

#include "base/text.h"

namespace kiln {

std::string_view outcome_name(Outcome outcome) {
  switch (outcome) {
    case Outcome::kSuccess:
      return "success";
    case Outcome::kWrongPassword:
      return "wrong_password";
    case Outcome::kNotInRange:
      return "not_in_range";
    case Outcome::kTimeout:
      return "timeout";
    case Outcome::kError:
      break;
  }
  return "error";
}

Outcome classify_join(const TimedRun& join, bool network_missing) {
  if (join.ending == TimedRun::Ending::kTimedOut) return Outcome::kTimeout;
  const std::string text = ascii_lower(join.text);
  auto has = [&text](std::string_view part) { return text.find(part) != std::string::npos; };
  if (has("could not find network") || has("not find")) return Outcome::kNotInRange;
  const bool complains = has("failed") || has("error");
  // networksetup can exit 0 after printing a failure, so the status alone is no proof.
  if (join.finished() && join.success && !complains) return Outcome::kSuccess;
  // Every join that gets here failed; a network the full report did not list explains it.
  if (network_missing) return Outcome::kNotInRange;
  if (has("-3900") || has("password") || has("failed to join")) return Outcome::kWrongPassword;
  return Outcome::kError;
}

std::string outcome_message(Outcome outcome, std::string_view ssid, std::string_view join_text) {
  const std::string name(ssid);
  switch (outcome) {
    case Outcome::kSuccess:
      return "Connected — password works.";
    case Outcome::kWrongPassword:
      return "The password was rejected.";
    case Outcome::kNotInRange:
      // Nothing is saved here: the page's "Save anyway" keeps the network for the install.
      return "This Mac can't see “" + name +
             "” (it may be a 5 GHz network out of range). Choose Save anyway to have the installer try it.";
    case Outcome::kTimeout:
      return "“" + name + "” did not answer within 20 seconds. Move closer or try again.";
    case Outcome::kError:
      break;
  }
  auto line = trim(join_text);
  line = line.substr(0, line.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (line.empty()) return "The test failed for an unknown reason.";
  return "The test failed: " + std::string(line);
}

}  // namespace kiln
