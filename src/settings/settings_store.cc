/*
 * Stores install settings in two places: the plain prefs in a JSON file under the home folder, and
 * each secret under its own account in the secret store. view reads the file leniently, normalises
 * it and asks the store whether each of four secrets exists. With Remember on, save_settings
 * validates everything, writes the file, then applies each secret and stops at the first failure.
 * With Remember off, it deletes the file and all four secrets and writes a default file. Both
 * paths return a fresh view.
 */
#include "settings/settings_store.h"

#include <cstdio>
#include <filesystem>

#include "base/atomic_file.h"
#include "base/files.h"
#include "base/identity.h"
#include "settings/validation.h"

namespace kiln {
namespace {

// A missing file, text that is not JSON, or any type error all give default Prefs. A bad field
// therefore costs the whole record, not just that one field.
Prefs read_prefs_or_defaults(const std::string& home) {
  const auto text = read_text_file(settings_path(home));
  if (!text) return {};
  // Parsing with exceptions off returns a discarded value instead of throwing.
  const json doc = json::parse(*text, nullptr, false);
  if (doc.is_discarded()) return {};
  auto prefs = prefs_from_json(doc);
  return prefs ? *prefs : Prefs{};
}

// Absent leaves the item alone, empty deletes it, a value replaces it.
Status apply_secret(SecretStore& secrets, const char* account, const std::optional<std::string>& value) {
  if (!value) return {};
  if (value->empty()) {
    secrets.remove(account);
    return {};
  }
  // The store's message gets a "Keychain: " prefix.
  if (auto stored = secrets.set(account, *value); !stored) return fail("Keychain: " + stored.error());
  return {};
}

}  // namespace

std::string settings_path(const std::string& home) {
  // An empty home gives the bare relative path.
  return join_path(home, std::string("Library/Application Support/") + kBundleId + "/settings.json");
}

Status store_prefs(const std::string& home, const Prefs& prefs) {
  const std::string path = settings_path(home);
  std::error_code error;
  // Creating the folders first means a blocking file fails here with the filesystem's message,
  // e.g. "Not a directory".
  std::filesystem::create_directories(parent_of(path), error);
  if (error) return fail(error.message());
  std::string text;
  // Any exception from serialisation becomes a failure rather than escaping.
  try {
    text = pretty(prefs.to_json());
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  // Only the user reads it, from its creation on: it names the admin account, the host and the network.
  if (auto written = write_file_atomically(path, text, 0600); !written) {
    return fail("save settings: " + written.error());
  }
  return {};
}

std::optional<std::string> keychain_get(SecretStore& secrets, const std::string& account) {
  return secrets.get(account);
}

// Presence is queried in a fixed order: SSH key, LUKS, admin password, Wi-Fi. The result reflects
// what is actually stored, not what the caller sent.
SettingsView view(const std::string& home, SecretStore& secrets) {
  SettingsView result;
  result.prefs = normalised(read_prefs_or_defaults(home));
  result.has_ssh_key = keychain_get(secrets, account::kSshPrivateKey).has_value();
  result.has_luks = keychain_get(secrets, account::kLuksPassphrase).has_value();
  result.has_admin_password = keychain_get(secrets, account::kAdminPassword).has_value();
  result.has_wifi_psk = keychain_get(secrets, account::kWifiPsk).has_value();
  return result;
}

Result<SettingsView> save_settings(const std::string& home, const SettingsInput& input, SecretStore& secrets) {
  const Prefs prefs = normalised(input.prefs);
  if (prefs.remember) {
    if (auto valid = validate_prefs(prefs, false); !valid) return std::move(valid).take_error();
    // Both checks run before anything is written, so an input with a NUL leaves the old file and
    // every stored item untouched.
    if (auto valid = validate_secrets(input); !valid) return std::move(valid).take_error();
    // The file is written before the secrets, so a store failure below still leaves the new file
    // in place.
    if (auto stored = store_prefs(home, prefs); !stored) return std::move(stored).take_error();
    // Applied in this order, stopping at the first failure; later secrets are then not attempted.
    for (const auto& [account, value] : {std::pair{account::kLuksPassphrase, &input.luks_passphrase},
                                         {account::kAdminPassword, &input.admin_password},
                                         {account::kWifiPsk, &input.wifi_psk}}) {
      if (auto applied = apply_secret(secrets, account, *value); !applied) return std::move(applied).take_error();
    }
    return view(home, secrets);
  }
  // A missing file is not an error here, because a default file is written just below anyway.
  std::remove(settings_path(home).c_str());
  for (const char* account :
       {account::kLuksPassphrase, account::kAdminPassword, account::kWifiPsk, account::kSshPrivateKey}) {
    secrets.remove(account);
  }
  // This leaves a file holding default prefs, with mode "attended" and Remember off.
  if (auto stored = store_prefs(home, normalised(Prefs{})); !stored) return std::move(stored).take_error();
  return view(home, secrets);
}

}  // namespace kiln
