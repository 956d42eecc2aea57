/*
 * Checks udisks_error_text on every name it maps to a fixed text and on both fallbacks for other
 * errors.
 */
#include "standins/udisks_client.h"

#include <gtest/gtest.h>

namespace kiln::standin {
namespace {

TEST(UdisksErrorText, RefusalsAndDismissalsReadAsTheWriterClassifiesThem) {
  struct Case {
    std::string name;
    std::string message;
    std::string text;
  };
  const std::string prefix = "org.freedesktop.UDisks2.Error.";
  // The last two cases take the fallbacks: a trailing newline is trimmed from the message, and an
  // empty message leaves the bare error name as the text.
  const Case cases[] = {
      {prefix + "NotAuthorized", "Not authorized to perform operation", "not authorized"},
      {prefix + "NotAuthorizedCanObtain", "Authentication is required",
       "not authorized (it takes an administrator's password, and no authentication agent runs to ask for it)"},
      {prefix + "NotAuthorizedDismissed", "The authentication dialog was dismissed", "cancelled (-60006)"},
      {prefix + "Cancelled", "Job was cancelled", "cancelled (-60006)"},
      {prefix + "DeviceBusy", "Error unmounting /dev/sdb1: target is busy\n",
       "Error unmounting /dev/sdb1: target is busy"},
      {"org.freedesktop.DBus.Error.NoReply", "", "org.freedesktop.DBus.Error.NoReply"},
  };
  // The name goes into the failure output so that a broken case can be told apart.
  for (const auto& c : cases) EXPECT_EQ(udisks_error_text(c.name, c.message), c.text) << c.name;
}

}  // namespace
}  // namespace kiln::standin
