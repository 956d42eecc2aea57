#pragma once

// The settings document the unattended installer reads from the stick,
// "blos-install.json": checked, secrets resolved, the admin password hashed,
// serialised byte-exactly (sorted keys, two-space indentation, UTF-8, no
// final newline).

#include <optional>
#include <string>

#include "base/result.h"
#include "platform/secret_store.h"
#include "settings/prefs.h"

namespace kiln {

// No document (attended mode), the document's bytes, or the first problem.
// The secret store is read only for secrets the config does not carry.
Result<std::optional<std::string>> build_install_json(const FlashConfig& config, SecretStore& secrets);

}  // namespace kiln
