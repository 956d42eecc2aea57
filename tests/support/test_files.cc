/*
 * Makes repeatable pseudo-random test bytes and writes small executable scripts.
 */
#include "tests/support/test_files.h"

#include <sys/stat.h>

#include <fstream>

namespace kiln::testing {

std::string pattern_bytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  unsigned value = seed;
  for (auto& byte : bytes) {
    // Unsigned arithmetic wraps modulo 2^32; each byte is bits 16 to 23 of the new state, so the
    // same seed always yields the same bytes.
    value = value * 1103515245 + 12345;
    byte = static_cast<char>(value >> 16);
  }
  return bytes;
}

void write_executable(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::trunc) << text;
  ::chmod(path.c_str(), 0755);
}

}  // namespace kiln::testing
