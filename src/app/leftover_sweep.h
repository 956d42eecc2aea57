#pragma once

// What a kilnpress of this user left behind when it died without cleaning up
// (killed, or the machine lost power), swept at the next start of either
// front door: composite folders "blos-kiln-…" (their volume detached, the
// document's region zeroed), SSH key folders "blos-ssh-…" and adoption
// header files in the temporary folders, and volumes the disk stand-in
// mounted for it. Files are scrubbed before they are removed; what a live
// process, or another user, is working with is never touched.

#include <string>
#include <vector>

#include "platform/tools.h"

namespace kiln {

void sweep_leftovers(const Tools& tools, const std::vector<std::string>& temp_folders);

}  // namespace kiln
