#pragma once

// Every external program the back end starts, named once. On macOS these are
// the system's own paths; here they are the same paths where the program
// exists on Linux, and our stand-ins where it does not. Tests build a table
// pointing at fakes.

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace kiln {

struct Tools {
  // Stand-ins here; the macOS programs there.
  std::string diskutil;
  std::string authopen;
  std::string newfs_msdos;
  std::string hdiutil;
  std::string system_profiler;
  std::string networksetup;
  std::string open;
  // Present on both systems. The scripts need `set -o pipefail`, which
  // Debian's /bin/sh (dash) refuses, so the shell here is bash.
  std::string sh = "/bin/bash";
  std::string sync = "/bin/sync";
  std::string head = "/usr/bin/head";
  std::string shasum = "/usr/bin/shasum";  // this installation's table takes our faster stand-in
  std::string date = "/bin/date";
  std::string cp = "/bin/cp";
  std::string curl = "/usr/bin/curl";
  std::string ssh_keygen = "/usr/bin/ssh-keygen";
  // macOS's networksetup takes a Wi-Fi password only on its command line,
  // where every user of the machine can read it; our stand-in reads it from
  // standard input when given "-" in its place.
  bool networksetup_reads_password_from_input = false;
  // Where optional tools (xz, pv, op) may live, searched in this order.
  std::vector<std::string> optional_tool_dirs = {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin"};

  // The table of this installation: stand-ins from libexec/kilnpress beside
  // the folder of the running program, which is bin/ both in the build tree
  // and in an installed prefix.
  static Result<Tools> for_this_machine();
  // The stand-ins' programs taken from one folder (tests use a folder of fakes).
  static Tools with_standins(const std::string& folder);
  // This installation's table over the stand-ins of `folder`; fails, naming
  // the folder, when it is missing or one of its programs cannot be run.
  static Result<Tools> installed_in(const std::string& folder);

  // First folder of optional_tool_dirs holding `name` (existence only).
  std::optional<std::string> find_optional(const std::string& name) const;
};

// Folder of the running executable.
std::string executable_dir();

}  // namespace kiln
