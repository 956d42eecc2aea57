#pragma once

// Our head, for the one form the read-back uses: the same bytes, messages
// and exit statuses as GNU head, without its 8 KiB copies. Between pipes the
// bytes are spliced, never copied through this process.
//
//   head -c BYTES [file]     (no file, or "-": standard input)
//
// BYTES is a plain count. A file that cannot be read is reported as
// "head: cannot open '<name>' for reading: <reason>" and the status is 1.

#include <ostream>
#include <string>
#include <vector>

namespace kiln::standin {

int head_main(const std::vector<std::string>& args, std::ostream& err);

}  // namespace kiln::standin
