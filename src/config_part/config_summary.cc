/*
 * Parses an install settings document as JSON and returns either a one-line summary or the first
 * reason it is not a complete unattended install. The required checks run in a fixed order: mode,
 * admin username, password hash prefix, then passphrase length. Each failure returns at once, so
 * only the earliest problem is reported. Optional fields that are absent or of the wrong JSON type
 * fall back to default text. The password hash and passphrase are checked but never placed in the
 * summary.
 */
#include "config_part/config_summary.h"

#include <algorithm>

#include "base/json.h"
#include "base/text.h"

namespace kiln {
namespace {

// The member `key` of `value` when `value` is an object that has it.
const json* member(const json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  const auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

const std::string* string_member(const json& value, const char* key) {
  const json* found = member(value, key);
  // The returned pointer refers into `value`, so it is valid only while that JSON stays alive and
  // unchanged.
  return found && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

// Where the text stops being JSON, as line and column. The parser's own
// message quotes the text around the fault, which may be a secret.
std::string parse_position(std::string_view text, std::size_t byte) {
  const std::string_view before = text.substr(0, std::min(byte > 0 ? byte - 1 : 0, text.size()));
  std::size_t line = 1, column = 1;
  for (const char c : before) {
    if (c == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace

Result<std::string> describe_config(std::string_view document) {
  json config;
  try {
    config = json::parse(document);
  } catch (const json::parse_error& e) {
    return fail("config is not valid JSON: syntax error at " + parse_position(document, e.byte));
  }
  const std::string* mode = string_member(config, "mode");
  // A missing or non-string mode is shown as '?'.
  if (!mode || *mode != "unattended") return fail("config mode is '" + (mode ? *mode : "?") + "', not unattended");
  const json* admin = member(config, "admin");
  const std::string* username = admin ? string_member(*admin, "username") : nullptr;
  if (!username) return fail("config has no admin username");
  const std::string* hash = admin ? string_member(*admin, "password_hash") : nullptr;
  if (!hash || !hash->starts_with("$6$")) return fail("config has no sha512-crypt admin password hash");
  const std::string* passphrase = string_member(config, "luks_passphrase");
  // In the tests, eight ä (sixteen bytes) passes while seven fails, so the minimum of 8 is counted
  // in characters, not bytes.
  if (!passphrase || count_scalars(*passphrase) < 8) return fail("config has no disk passphrase");

  const std::string* hostname = string_member(config, "hostname");
  const std::string* timezone = string_member(config, "timezone");
  const json* wifi = member(config, "wifi");
  const std::string* ssid = wifi ? string_member(*wifi, "ssid") : nullptr;
  const json* ssh = member(config, "ssh");
  const json* enabled = ssh ? member(*ssh, "enabled") : nullptr;
  const std::string* key = ssh ? string_member(*ssh, "authorized_key") : nullptr;
  std::string ssh_text = "SSH off";
  if (enabled && enabled->is_boolean() && enabled->get<bool>()) {
    ssh_text = key && !key->empty() ? "SSH on (key installed)" : "SSH on (no key)";
  }
  return "Unattended · admin “" + *username + "” · host " + (hostname ? *hostname : "legion5 (default)") + " · " +
         (ssid ? "Wi-Fi “" + *ssid + "”" : std::string("no Wi-Fi")) + " · " + ssh_text + " · " +
         (timezone ? *timezone : "America/New_York (default)") + " · disk passphrase set";
}

}  // namespace kiln
