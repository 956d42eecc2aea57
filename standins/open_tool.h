#pragma once

// Our `open`: hands a web or file address to the desktop session's opener
// (xdg-open). macOS System Settings addresses have no counterpart here, so
// for those it only says what happens instead.
//
//   open <address>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kiln::standin {

// xdg-open while a desktop session runs (DISPLAY or WAYLAND_DISPLAY set) and
// it is installed; none otherwise.
std::optional<std::string> desktop_opener();

// Starts `opener` on the address without waiting for it. Exit status 0 when
// the address was handed over or only a note was due (on `err`), 1 otherwise.
int open_main(const std::vector<std::string>& args, const std::optional<std::string>& opener, std::ostream& err);

}  // namespace kiln::standin
