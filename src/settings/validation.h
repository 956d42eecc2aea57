#pragma once

#include <string_view>

#include "base/result.h"
#include "settings/prefs.h"

namespace kiln {

// 1 to 64 bytes of ASCII letters, digits and "_-./+".
bool valid_token(std::string_view text);

// The first rule the settings break, as the user's message. Values are
// checked as given: nothing is trimmed or case-folded.
Status validate_prefs(const Prefs& prefs, bool require_admin);

}  // namespace kiln
