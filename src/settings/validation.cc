#include "settings/validation.h"

#include <algorithm>
#include <array>

namespace kiln {
namespace {

bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_letter(char c) { return is_lower(c) || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool valid_username(std::string_view name) {
  static constexpr std::array<std::string_view, 6> kReserved = {"bin", "sys", "root", "admin", "daemon", "nobody"};
  if (name.size() > 32) return false;
  if (!is_lower(name.front()) && name.front() != '_') return false;
  const bool allowed = std::all_of(name.begin(), name.end(),
                                   [](char c) { return is_lower(c) || is_digit(c) || c == '_' || c == '-'; });
  return allowed && std::find(kReserved.begin(), kReserved.end(), name) == kReserved.end();
}

bool valid_hostname(std::string_view name) {
  if (name.size() > 63 || name.front() == '-' || name.back() == '-') return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return is_letter(c) || is_digit(c) || c == '-'; });
}

bool valid_country(std::string_view code) { return code.size() == 2 && is_letter(code[0]) && is_letter(code[1]); }

// One OpenSSH public-key line; a pasted private key must never reach the
// settings file, whether SSH is on or off.
bool looks_like_public_key(std::string_view key) {
  const bool known_type = key.starts_with("ssh-") || key.starts_with("ecdsa-") || key.starts_with("sk-");
  return known_type && key.find_first_of("\r\n") == std::string_view::npos &&
         key.find("PRIVATE KEY") == std::string_view::npos;
}

}  // namespace

bool valid_token(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return is_letter(c) || is_digit(c) || std::string_view("_-./+").find(c) != std::string_view::npos;
  });
}

Status validate_prefs(const Prefs& prefs, bool require_admin) {
  if (!prefs.admin_username.empty() && !valid_username(prefs.admin_username)) {
    return fail("Username: lowercase letters, digits, - or _, starting with a letter; not root/admin.");
  }
  if (!prefs.hostname.empty() && !valid_hostname(prefs.hostname)) {
    return fail("Hostname: letters, digits and dashes only (max 63).");
  }
  if (!prefs.timezone.empty() && !valid_token(prefs.timezone)) return fail("Timezone looks invalid.");
  if (!prefs.keyboard.empty() && !valid_token(prefs.keyboard)) return fail("Keyboard looks invalid.");
  if (!prefs.locale.empty() && !valid_token(prefs.locale)) return fail("Language/locale looks invalid.");
  if (prefs.wifi_ssid.size() > 32) return fail("Wi-Fi network name is longer than 32 bytes.");
  const auto& band = prefs.wifi_band;
  if (band != "" && band != "auto" && band != "a" && band != "bg") {
    return fail("Wi-Fi band must be Auto, 2.4 GHz or 5 GHz.");
  }
  if (!prefs.wifi_country.empty() && !valid_country(prefs.wifi_country)) {
    return fail("Wi-Fi country must be a two-letter code such as US.");
  }
  if (!prefs.ssh_authorized_key.empty() && !looks_like_public_key(prefs.ssh_authorized_key)) {
    return fail("SSH public key must start with ssh-… (a public key, never a private one).");
  }
  if (require_admin && prefs.admin_username.empty()) return fail("Unattended install needs an admin username.");
  return {};
}

Status secret_without_nul(std::string_view secret, std::string_view label) {
  if (secret.find('\0') == std::string_view::npos) return {};
  return fail(std::string(label) + " must not contain a NUL character.");
}

Status validate_secrets(const SettingsInput& input) {
  for (const auto& [value, label] : {std::pair{&input.luks_passphrase, "Disk passphrase"},
                                     {&input.admin_password, "Admin password"},
                                     {&input.wifi_psk, "Wi-Fi password"}}) {
    if (!*value) continue;
    if (auto checked = secret_without_nul(**value, label); !checked) return std::move(checked).take_error();
  }
  return {};
}

}  // namespace kiln
