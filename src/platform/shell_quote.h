#pragma once

// The write, read-back and hashing pipelines are shell scripts, kept in the
// form the macOS tool chain expects; every operand placed in one goes
// through here.

#include <string>
#include <string_view>

namespace kiln {

// The text as one single-quoted shell word, whatever it holds.
std::string shell_quote(std::string_view text);

}  // namespace kiln
