#pragma once

// The install settings the user keeps between runs (never a secret), and the
// records the page sends and is shown.

#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"

namespace kiln {

struct Prefs {
  std::string mode;  // "unattended" or "attended" once normalised
  bool remember = false;
  std::string admin_username;
  std::string hostname;
  std::string timezone;
  std::string keyboard;
  std::string locale;
  bool ssh_enabled = false;
  std::string ssh_authorized_key;
  std::string ssh_key_name;
  std::string wifi_ssid;
  std::string wifi_country;
  bool wifi_hidden = false;
  std::string wifi_band;  // "", "auto", "bg" or "a"

  bool operator==(const Prefs&) const = default;
  ordered_json to_json() const;
};

// Missing keys take their defaults and unknown keys are ignored; a value of
// the wrong type makes the whole record invalid.
Result<Prefs> prefs_from_json(const json& value);

// Any mode but exactly "unattended" becomes "attended".
Prefs normalised(Prefs prefs);

// What the page saves, and (as FlashConfig) what a flash carries. For each
// secret: absent leaves the stored item alone, empty deletes it, a value
// replaces it.
struct SettingsInput {
  Prefs prefs;
  std::optional<std::string> luks_passphrase;
  std::optional<std::string> admin_password;
  std::optional<std::string> wifi_psk;
};
using FlashConfig = SettingsInput;

Result<SettingsInput> settings_input_from_json(const json& value);

struct SettingsView {
  Prefs prefs;
  bool has_ssh_key = false;
  bool has_luks = false;
  bool has_admin_password = false;
  bool has_wifi_psk = false;

  ordered_json to_json() const;
};

}  // namespace kiln
