#pragma once

// Our shasum, for SHA-256 only: the same output lines, messages and exit
// statuses as the Perl shasum for the ways the back end calls it, at the
// speed of OpenSSL's SHA-256 (which uses the processor's SHA instructions).
//
//   shasum -a 256 [-b|-t] [--] [file…]     (no file, or "-": standard input)
//
// "<hex>  <name>" per file ("*" instead of the second space with -b); a name
// holding a line feed or backslash is escaped and the line starts with "\".
// A file that cannot be read is reported as "shasum: <name>: <reason>" and
// makes the exit status 1; the others are still hashed.

#include <ostream>
#include <string>
#include <vector>

namespace kiln::standin {

int shasum_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kiln::standin
