#pragma once

// Starts one of the loopback servers in tests/support (python3) and waits
// until it has written the port it listens on.

#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"

namespace kiln::testing {

struct StartedServer {
  std::unique_ptr<Process> process;
  int port = 0;
};

// `script` is a file name in tests/support; "--port-file" is added. Throws,
// naming `what`, when the server does not start.
StartedServer start_python_server(const std::string& script, const std::vector<std::string>& args,
                                  const std::string& port_file, const std::string& what);

}  // namespace kiln::testing
