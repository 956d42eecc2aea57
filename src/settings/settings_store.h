#pragma once

// The install settings' two homes: plain values in the settings file, secrets
// in the secret store. The page learns only whether each secret is stored.

#include <optional>
#include <string>

#include "base/result.h"
#include "platform/secret_store.h"
#include "settings/prefs.h"

namespace kiln {

// home + "/Library/Application Support/network.marrowick.kilnpress/settings.json".
std::string settings_path(const std::string& home);

Status store_prefs(const std::string& home, const Prefs& prefs);
SettingsView view(const std::string& home, SecretStore& secrets);
std::optional<std::string> keychain_get(SecretStore& secrets, const std::string& account);

// The `save_settings` command: with Remember on, validate, write the file and
// update the secrets the input names; with it off, wipe every stored setting
// and secret and leave a default file behind.
Result<SettingsView> save_settings(const std::string& home, const SettingsInput& input, SecretStore& secrets);

}  // namespace kiln
