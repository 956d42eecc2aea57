#include "tests/support/failing_input.h"

namespace kiln::testing {

namespace {

// Finds a mapping at least `good` bytes long with nothing mapped after it,
// and runs the command with /proc/self/mem open just before its end. It
// waits for the command: the window closes when this memory is gone.
constexpr const char* kLauncher = R"(
import os, subprocess, sys
good = int(sys.argv[1])
spans = []
for line in open('/proc/self/maps'):
    low, high = line.split()[0].split('-')
    spans.append((int(low, 16), int(high, 16)))
end = next(b for (a, b), (c, _) in zip(spans, spans[1:]) if c > b and b - a >= good)
fd = os.open('/proc/self/mem', os.O_RDONLY)
os.lseek(fd, end - good, os.SEEK_SET)
status = subprocess.run(sys.argv[2:], stdin=fd).returncode
sys.exit(status if status >= 0 else 128 - status)
)";

}  // namespace

std::vector<std::string> with_input_failing_after(std::size_t good_bytes, const std::vector<std::string>& command) {
  std::vector<std::string> argv = {"/usr/bin/python3", "-c", kLauncher, std::to_string(good_bytes)};
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}

}  // namespace kiln::testing
