#pragma once

// A property a fuzz target asserts beyond not crashing: when it fails, the
// run stops as a crash so that libFuzzer keeps the input that broke it.

#include <cstdio>
#include <cstdlib>

namespace kiln::fuzz {

inline void must(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

}  // namespace kiln::fuzz
