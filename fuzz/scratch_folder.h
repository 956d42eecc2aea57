#pragma once

// A private folder (a HOME, an image's folder) made once per fuzzing process
// and removed with everything in it at its end. It goes in TMPDIR when set
// (the fuzz scripts point it at a folder they remove, as a run that crashes
// ends without this cleanup), else in memory where that is possible so a run
// waits on no disk.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fuzz/must.h"

namespace kiln::fuzz {

struct ScratchFolder {
  std::string path;
  ScratchFolder() {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string pattern = (tmpdir && *tmpdir                 ? std::string(tmpdir)
                           : ::access("/dev/shm", W_OK) == 0 ? "/dev/shm"
                                                             : "/tmp") +
                          "/kiln-fuzz-XXXXXX";
    must(::mkdtemp(pattern.data()) != nullptr, "a scratch folder can be made");
    path = pattern;
  }
  ~ScratchFolder() {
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
