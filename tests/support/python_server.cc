/*
 * Starts a python3 test server script from the source tree and waits until the script writes the
 * port it listens on into a file. Any old port file is deleted first so a value left by an earlier
 * run cannot be mistaken for the new server's port. The returned StartedServer owns the process
 * handle.
 */
#include "tests/support/python_server.h"

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "base/files.h"

namespace kiln::testing {

StartedServer start_python_server(const std::string& script, const std::vector<std::string>& args,
                                  const std::string& port_file, const std::string& what) {
  std::filesystem::remove(port_file);
  // The script path is fixed at build time through KILN_SOURCE_DIR.
  std::vector<std::string> argv{"/usr/bin/python3", std::string(KILN_SOURCE_DIR) + "/tests/support/" + script,
                                "--port-file", port_file};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessOptions quiet;
  quiet.out = Output::kDiscard;
  auto started = Process::start(argv, quiet);
  if (!started) throw std::runtime_error("could not start the " + what + ": " + started.error());
  for (int attempt = 0; attempt < 200; ++attempt) {
    // The file may already exist but still be empty while the server writes it, so only non-empty
    // content counts; 200 tries at 25 ms give up after about 5 s.
    if (auto port = read_file(port_file); port && !port->empty())
      return StartedServer{std::move(*started), std::stoi(*port)};
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  (*started)->kill();
  throw std::runtime_error("the " + what + " did not start");
}

}  // namespace kiln::testing
