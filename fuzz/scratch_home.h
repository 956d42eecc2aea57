#pragma once

// A private HOME for the settings targets, made once per fuzzing process in
// memory where that is possible, and removed at its end.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fuzz/must.h"

namespace kiln::fuzz {

struct ScratchHome {
  std::string path;
  ScratchHome() {
    std::string pattern = (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/kiln-fuzz-XXXXXX");
    must(::mkdtemp(pattern.data()) != nullptr, "a scratch HOME can be made");
    path = pattern;
  }
  ~ScratchHome() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

// The whole file, or "" when it cannot be read.
inline std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace kiln::fuzz
