#pragma once

// The command-line front door: `kilnpress call <command> [<json-args>]` runs
// one command without a window, printing each event as a JSON line and then
// the reply.

#include <iosfwd>
#include <string>
#include <vector>

namespace kiln {

// Returns the process exit status: 0 on success, 1 on an error reply or a
// failed completion event.
int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kiln
