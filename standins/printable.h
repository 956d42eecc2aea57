#pragma once

// Names and labels come from the stick (partition names, FAT labels, the
// device's own model text): anyone's bytes. Printed raw, a line break in one
// would add a line to a report that the back end reads.

#include <string>
#include <string_view>

namespace kiln::standin {

// The text with each control character (C0, DEL, and C1 as UTF-8) as "?".
std::string printable(std::string_view text);

}  // namespace kiln::standin
