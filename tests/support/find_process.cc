/*
 * Polls /proc every 10 ms for up to 6000 rounds, about a minute, and returns the first process
 * whose cmdline contains `word`.
 */
#include "tests/support/find_process.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/files.h"

namespace kiln::testing {

std::optional<pid_t> process_with(const std::string& word) {
  for (int i = 0; i < 6000; ++i) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      // Only all-digit entries are processes; names like "self" are skipped.
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const auto cmdline = read_file(entry.path() / "cmdline");
      if (cmdline && cmdline->find(word) != std::string::npos) return std::stoi(name);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

}  // namespace kiln::testing
