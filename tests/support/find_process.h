#pragma once

// Finding a running program by its command line, so a test can stop or kill
// one that a flash started.

#include <sys/types.h>

#include <optional>
#include <string>

namespace kiln::testing {

// The first process whose command line (arguments separated by NUL) holds
// `word`, waited for up to a minute.
std::optional<pid_t> process_with(const std::string& word);

}  // namespace kiln::testing
