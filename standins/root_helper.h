#pragma once

// The program polkit runs as root for someone without rights to a disk. It
// sits at one fixed path, chosen when the program is built, and is run only
// when nobody but root could have put it there or changed it: otherwise any
// program of the user's could swap it, and the user's own password would
// then run that as root.

#include <string>

#include "base/result.h"

namespace kiln::standin {

// Where the installed helper lives: the install prefix's libexec/kilnpress.
extern const char* const kDiskHelper;

// Fails, saying why, unless `path` is an absolute path to a regular
// executable file where the file and every folder above it are owned by root,
// are not links, and cannot be changed by group or others.
Status check_root_owned_program(const std::string& path);

}  // namespace kiln::standin
