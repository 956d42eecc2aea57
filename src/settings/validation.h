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

// The secret store keeps a value only up to its first NUL byte, so a secret
// holding one would be kept cut short. `label` names it in the message
// ("Disk passphrase").
Status secret_without_nul(std::string_view secret, std::string_view label);

// The secrets an input carries, in the order they are stored.
Status validate_secrets(const SettingsInput& input);

}  // namespace kiln
