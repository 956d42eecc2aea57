/*
 * Builds the installer's settings document from a flash config, or returns no document when the
 * normalised mode is not exactly "unattended". Prefs are validated before any secret is read. The
 * disk passphrase and admin password come from the config, or from the secret store when the
 * config value is absent or empty, and both are checked. The admin password enters the document
 * only as its hash, Wi-Fi is added only when an SSID is set, and the object is serialised at the
 * end.
 */
#include "settings/install_document.h"

#include <algorithm>
#include <cctype>

#include "base/json.h"
#include "base/text.h"
#include "settings/settings_store.h"
#include "settings/sha512_crypt.h"
#include "settings/validation.h"

namespace kiln {
namespace {

// The config's value when given and not empty, else the stored item.
std::optional<std::string> resolve(const std::optional<std::string>& given, SecretStore& secrets,
                                   const char* account) {
  // An empty config value counts as not given, so it falls back to the stored secret instead of
  // producing an empty one.
  if (given && !given->empty()) return given;
  return keychain_get(secrets, account);
}

bool valid_wifi_password(const std::string& psk) {
  // Empty means an open network; the caller then writes no "psk" key.
  if (psk.empty()) return true;
  const auto is_hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  // Exactly 64 hex digits is a raw key; 64 other characters, e.g. 64 '~', fall through and fail
  // the 63 limit below.
  if (psk.size() == 64 && std::all_of(psk.begin(), psk.end(), is_hex)) return true;
  // Every byte must lie from space to tilde, so tabs, NUL and each byte of a multi-byte UTF-8
  // sequence fail.
  const bool printable = std::all_of(psk.begin(), psk.end(), [](char c) { return c >= ' ' && c <= '~'; });
  return psk.size() >= 8 && psk.size() <= 63 && printable;
}

}  // namespace

Result<std::optional<std::string>> build_install_json(const FlashConfig& config, SecretStore& secrets) {
  const Prefs prefs = normalised(config.prefs);
  // Checked before validation, so an attended config yields no document even when its other fields
  // are invalid.
  if (prefs.mode != "unattended") return std::optional<std::string>{};
  if (auto valid = validate_prefs(prefs, true); !valid) return std::move(valid).take_error();

  const auto luks = resolve(config.luks_passphrase, secrets, account::kLuksPassphrase);
  if (!luks) return fail("Unattended install needs a disk passphrase (LUKS).");
  // The document would carry it whole, but the installer would unlock with what precedes the NUL.
  if (auto whole = secret_without_nul(*luks, "Disk passphrase"); !whole) return std::move(whole).take_error();
  // The tests show characters are counted, not bytes: eight two-byte characters pass while seven
  // (14 bytes) fail.
  if (count_scalars(*luks) < 8) return fail("Disk passphrase must be at least 8 characters.");
  const auto admin_password = resolve(config.admin_password, secrets, account::kAdminPassword);
  if (!admin_password) return fail("Unattended install needs an admin password.");
  if (count_scalars(*admin_password) < 8) return fail("Admin password must be at least 8 characters.");

  // A plain json object keeps its keys sorted, which is the document's order.
  json doc{{"version", 1}, {"mode", "unattended"}, {"luks_passphrase", *luks}};
  // Hashing comes after both length checks; a password containing NUL is refused here with the
  // hash's own error.
  auto hash = sha512_hash(*admin_password);
  if (!hash) return std::move(hash).take_error();
  doc["admin"] = json{{"username", prefs.admin_username}, {"password_hash", *hash}};

  if (!prefs.wifi_ssid.empty()) {
    // Looked up only when an SSID is set; nothing found becomes "", which means an open network.
    const std::string psk = resolve(config.wifi_psk, secrets, account::kWifiPsk).value_or("");
    if (!valid_wifi_password(psk)) return fail("Wi-Fi password must be 8–63 plain ASCII characters (or 64 hex digits).");
    json wifi{{"ssid", prefs.wifi_ssid}};
    if (!psk.empty()) wifi["psk"] = psk;
    // For example, "de" is written as "DE".
    if (!prefs.wifi_country.empty()) wifi["country"] = ascii_upper(prefs.wifi_country);
    if (prefs.wifi_hidden) wifi["hidden"] = true;
    // Only "a" and "bg" are written; "auto", an empty value or anything else leaves the key out.
    if (prefs.wifi_band == "a" || prefs.wifi_band == "bg") wifi["band"] = prefs.wifi_band;
    doc["wifi"] = std::move(wifi);
  }
  for (const auto& [key, value] : {std::pair{"hostname", &prefs.hostname}, {"timezone", &prefs.timezone},
                                   {"keyboard", &prefs.keyboard}, {"locale", &prefs.locale}}) {
    // Empty settings are left out rather than written as empty strings.
    if (!value->empty()) doc[key] = *value;
  }
  // The ssh block is always present; with SSH off its key is written empty whatever prefs holds.
  doc["ssh"] = json{{"enabled", prefs.ssh_enabled},
                    {"authorized_key", prefs.ssh_enabled ? prefs.ssh_authorized_key : std::string()}};
  try {
    // Two-space indent, non-ASCII kept as raw UTF-8, and the strict handler throws on invalid
    // UTF-8 instead of replacing it; dump adds no final newline.
    return std::optional<std::string>(doc.dump(2, ' ', false, nlohmann::detail::error_handler_t::strict));
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

}  // namespace kiln
