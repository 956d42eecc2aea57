#pragma once

// The command-line front door: `kilnpress call <command> [<json-args> | -]` runs
// one command without a window, printing each event as a JSON line and then
// the reply.

#include <iosfwd>
#include <string>
#include <vector>

#include "app/process_environment.h"
#include "app/quit_signals.h"
#include "platform/secret_store.h"
#include "platform/tools.h"

namespace kiln {

// What the commands run against: this machine's, or a test's fakes. Tools
// that cannot be had make every call answer why.
struct CliMachine {
  Result<Tools> tools;
  ProcessEnvironment environment;
  SecretStore& secrets;
  QuitSignals* quit = nullptr;  // told how to stop a running flash
  std::optional<std::string> scratch_folder{};  // a test's, in place of this user's private one
};

// Returns the process exit status: 0 on success, 1 on an error reply or a
// failed completion event. Returns only once work started by the command
// (a flash) has ended. JSON arguments given as "-" are read from `in`, so
// that secrets stay off the command line.
int run_cli(const std::vector<std::string>& args, const CliMachine& machine, std::istream& in, std::ostream& out,
            std::ostream& err);

}  // namespace kiln
