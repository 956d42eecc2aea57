#pragma once

// The Linux desktop that tests/support/udisks_env.sh stands up around a test
// run: a private system bus with polkitd and udisksd, and two users known
// only there, one whom polkit grants udisks2's actions and one it refuses.
// Tests that need it skip elsewhere.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/loop_stick.h"

namespace kiln::testing {

struct DesktopUser {
  std::string name;
  uid_t uid = 0;  // its own group has the same number
  std::string home;
};

// Why the desktop's tests cannot run here, or empty when they can.
std::string udisks_desktop_skip_reason();

DesktopUser desktop_user();  // polkit grants udisks2's actions
DesktopUser refused_user();  // polkit answers "no"

// Runs a program as the user, with the user's HOME and otherwise our
// environment (the private bus, the test's loop drives).
Ran run_as(const DesktopUser& user, const std::string& program, std::vector<std::string> args,
           std::optional<std::string> input = {});

// Lets these users read a loop stick's node, as the stand-ins read its
// partition table, for the life of the object. Writing still takes udisks.
class ReadableBy {
 public:
  ReadableBy(std::string node, const std::vector<DesktopUser>& users);
  ~ReadableBy();
  ReadableBy(const ReadableBy&) = delete;
  ReadableBy& operator=(const ReadableBy&) = delete;

 private:
  std::string node_;
};

}  // namespace kiln::testing
