#pragma once

// The per-user secret store (the Keychain there, the Secret Service here):
// items keyed by service and account, holding UTF-8 text.

#include <optional>
#include <string>

#include "base/identity.h"
#include "base/result.h"

namespace kiln {

inline constexpr const char* kSecretService = kBundleId;

namespace account {
inline constexpr const char* kLuksPassphrase = "luks_passphrase";
inline constexpr const char* kAdminPassword = "admin_password";
inline constexpr const char* kWifiPsk = "wifi_psk";
inline constexpr const char* kSshPrivateKey = "ssh_private_key";
}  // namespace account

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // Adds or replaces the item. The error is the store's own description;
  // callers report it as "Keychain: {error}".
  virtual Status set(const std::string& account, const std::string& value) = 0;
  // Never fails: a missing item, any error of the store and bytes that are not
  // UTF-8 all give nothing.
  virtual std::optional<std::string> get(const std::string& account) = 0;
  // Every result, "not found" included, is ignored.
  virtual void remove(const std::string& account) = 0;
};

}  // namespace kiln
