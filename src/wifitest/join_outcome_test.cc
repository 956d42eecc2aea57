/*
 * Tests classify_join's rule order and outcome_message's sentences. Each case is chosen so that
 * one rule fires before the later ones can.
 */
#include "wifitest/join_outcome.h"

#include <gtest/gtest.h>

namespace kiln {
namespace {

// A run that ended normally, with the given exit success and text.
TimedRun finished(bool success, std::string text) { return {TimedRun::Ending::kFinished, success, std::move(text)}; }

TEST(WifiTestJoinOutcome, ClassifiesByTheFirstRuleThatApplies) {
  struct Case {
    const char* name;
    TimedRun join;
    bool missing;
    Outcome outcome;
  };
  // For example, "Failed: device busy" with exit 0 lowercases to text containing "failed", so it
  // is not a success. The network is listed, and the text holds no "-3900", "password" or "failed
  // to join", so it falls through to error. A kFailedToRun run is not finished and cannot be a
  // success, so a missing network turns it into not_in_range.
  const Case cases[] = {
      {"timed out, even when missing", {TimedRun::Ending::kTimedOut, false, ""}, true, Outcome::kTimeout},
      {"not found wins over exit success", finished(true, "Could not find network Cafe.\n"), false,
       Outcome::kNotInRange},
      {"short not-found wording", finished(false, "Did not find it"), false, Outcome::kNotInRange},
      {"quiet success", finished(true, ""), false, Outcome::kSuccess},
      {"success while the report missed it", finished(true, ""), true, Outcome::kSuccess},
      {"exit 0 but Failed, network missing", finished(true, "Failed to join network Cafe.\n"), true,
       Outcome::kNotInRange},
      {"exit 0 but Failed to join, network listed", finished(true, "Failed to join network Cafe.\n"), false,
       Outcome::kWrongPassword},
      {"exit 0 but Failed, nothing else", finished(true, "Failed: device busy\n"), false, Outcome::kError},
      {"exit 0 but Error", finished(true, "Error: -3900\n"), false, Outcome::kWrongPassword},
      {"failed exit, network missing", finished(false, ""), true, Outcome::kNotInRange},
      {"error code -3900", finished(false, "Error: -3900 The operation couldn't be completed.\n"), false,
       Outcome::kWrongPassword},
      {"mentions the password", finished(false, "Bad PASSWORD\n"), false, Outcome::kWrongPassword},
      {"failed exit, no clue", finished(false, "en0 is off\n"), false, Outcome::kError},
      {"failed to run",
       {TimedRun::Ending::kFailedToRun, false, "/usr/sbin/networksetup: Permission denied"},
       false,
       Outcome::kError},
      {"failed to run, network missing", {TimedRun::Ending::kFailedToRun, false, "x: y"}, true, Outcome::kNotInRange},
  };
  // Compares the names instead of the enum values, so a mismatch prints readable outcomes.
  for (const auto& c : cases)
    EXPECT_EQ(outcome_name(classify_join(c.join, c.missing)), outcome_name(c.outcome)) << c.name;
}

TEST(WifiTestJoinOutcome, MessagesNameTheNetworkOrQuoteTheFirstLine) {
  struct Case {
    Outcome outcome;
    const char* join_text;
    const char* message;
  };
  // In the first kError case, trimming leaves "Could not set network.\r\nSecond line". Cutting at
  // the first newline leaves "Could not set network.\r", and the trailing carriage return is
  // dropped. " \r\n\t" trims to nothing and gives the unknown-reason sentence.
  const Case cases[] = {
      {Outcome::kSuccess, "", "Connected — password works."},
      {Outcome::kWrongPassword, "Error: -3900", "The password was rejected."},
      {Outcome::kNotInRange, "",
       "This Mac can't see “Café 5G” (it may be a 5 GHz network out of range). Choose Save anyway to have the "
       "installer try it."},
      {Outcome::kTimeout, "", "“Café 5G” did not answer within 20 seconds. Move closer or try again."},
      {Outcome::kError, "  \n Could not set network.\r\nSecond line\n", "The test failed: Could not set network."},
      {Outcome::kError, "one line", "The test failed: one line"},
      {Outcome::kError, " \r\n\t", "The test failed for an unknown reason."},
      {Outcome::kError, "", "The test failed for an unknown reason."},
  };
  for (const auto& c : cases) {
    // Every case uses the same SSID, which only the not-in-range and timeout sentences quote.
    EXPECT_EQ(outcome_message(c.outcome, "Café 5G", c.join_text), c.message) << outcome_name(c.outcome);
  }
}

}  // namespace
}  // namespace kiln
