/*
 * Converts install settings between JSON and the Prefs, SettingsInput and SettingsView records.
 * The readers set a field only when its key is present. A value of the wrong type fails the whole
 * record with a message naming the key, and readers stop at the first bad key. Secret readers
 * treat null as absent and name only the JSON type. The writers use ordered_json, so output
 * follows field declaration order.
 */
#include "settings/prefs.h"

#include "base/json.h"

namespace kiln {
namespace {

// A missing key keeps the default, but null counts as a wrong type. The message from json_kind
// includes the value, e.g. "number 12345678".
Status read_text(const json& object, const char* key, std::string& field) {
  const auto it = object.find(key);
  if (it == object.end()) return {};
  if (!it->is_string()) return fail("invalid type: " + json_kind(*it) + ", expected a string for `" + key + "`");
  field = it->get<std::string>();
  return {};
}

// Only a real JSON boolean is accepted; 1 or "yes" fails.
Status read_flag(const json& object, const char* key, bool& field) {
  const auto it = object.find(key);
  if (it == object.end()) return {};
  if (!it->is_boolean()) return fail("invalid type: " + json_kind(*it) + ", expected a boolean for `" + key + "`");
  field = it->get<bool>();
  return {};
}

// The type error names the JSON type only: the value may be the secret itself.
Status read_secret(const json& object, const char* key, std::optional<std::string>& field) {
  const auto it = object.find(key);
  // Unlike read_text, null is allowed here and leaves the secret absent.
  if (it == object.end() || it->is_null()) return {};
  if (!it->is_string()) return fail("invalid type: " + json_type_name(*it) + ", expected a string for `" + key + "`");
  field = it->get<std::string>();
  return {};
}

}  // namespace

// ordered_json keeps insertion order, so the settings file and the page see fields in this order,
// not alphabetically.
ordered_json Prefs::to_json() const {
  return ordered_json{{"mode", mode},
                      {"remember", remember},
                      {"admin_username", admin_username},
                      {"hostname", hostname},
                      {"timezone", timezone},
                      {"keyboard", keyboard},
                      {"locale", locale},
                      {"ssh_enabled", ssh_enabled},
                      {"ssh_authorized_key", ssh_authorized_key},
                      {"ssh_key_name", ssh_key_name},
                      {"wifi_ssid", wifi_ssid},
                      {"wifi_country", wifi_country},
                      {"wifi_hidden", wifi_hidden},
                      {"wifi_band", wifi_band}};
}

Result<Prefs> prefs_from_json(const json& value) {
  // An array or scalar at the top level fails before any field is read.
  if (!value.is_object()) return fail("invalid type: " + json_kind(value) + ", expected struct Prefs");
  Prefs prefs;
  // Only these keys are looked up, so unknown keys are ignored. Each key is read in turn, and the
  // first error is returned.
  const std::pair<const char*, std::string*> texts[] = {
      {"mode", &prefs.mode},
      {"admin_username", &prefs.admin_username},
      {"hostname", &prefs.hostname},
      {"timezone", &prefs.timezone},
      {"keyboard", &prefs.keyboard},
      {"locale", &prefs.locale},
      {"ssh_authorized_key", &prefs.ssh_authorized_key},
      {"ssh_key_name", &prefs.ssh_key_name},
      {"wifi_ssid", &prefs.wifi_ssid},
      {"wifi_country", &prefs.wifi_country},
      {"wifi_band", &prefs.wifi_band},
  };
  for (const auto& [key, field] : texts) {
    if (auto read = read_text(value, key, *field); !read) return std::move(read).take_error();
  }
  // Flags are read only after every text key has passed.
  const std::pair<const char*, bool*> flags[] = {
      {"remember", &prefs.remember}, {"ssh_enabled", &prefs.ssh_enabled}, {"wifi_hidden", &prefs.wifi_hidden}};
  for (const auto& [key, field] : flags) {
    if (auto read = read_flag(value, key, *field); !read) return std::move(read).take_error();
  }
  return prefs;
}

Prefs normalised(Prefs prefs) {
  // The match is exact and case-sensitive, so "Unattended" and "auto" both become "attended".
  if (prefs.mode != "unattended") prefs.mode = "attended";
  return prefs;
}

Result<SettingsInput> settings_input_from_json(const json& value) {
  if (!value.is_object()) return fail("invalid type: " + json_kind(value) + ", expected struct SettingsInput");
  SettingsInput input;
  // A missing or null "prefs" keeps the default Prefs; a non-object fails through prefs_from_json.
  if (const auto prefs = value.find("prefs"); prefs != value.end() && !prefs->is_null()) {
    auto parsed = prefs_from_json(*prefs);
    if (!parsed) return std::move(parsed).take_error();
    input.prefs = std::move(*parsed);
  }
  // Each secret stays in one of three states (absent, empty or a value), which the store later
  // maps to keep, delete or replace.
  const std::pair<const char*, std::optional<std::string>*> secrets[] = {
      {"luks_passphrase", &input.luks_passphrase},
      {"admin_password", &input.admin_password},
      {"wifi_psk", &input.wifi_psk},
  };
  for (const auto& [key, field] : secrets) {
    if (auto read = read_secret(value, key, *field); !read) return std::move(read).take_error();
  }
  return input;
}

ordered_json SettingsView::to_json() const {
  // The page receives presence flags only, never a secret's value.
  return ordered_json{{"prefs", prefs.to_json()},
                      {"has_ssh_key", has_ssh_key},
                      {"has_luks", has_luks},
                      {"has_admin_password", has_admin_password},
                      {"has_wifi_psk", has_wifi_psk}};
}

}  // namespace kiln
