/*
 * Chooses the test password and masks it in tool output.
 */
#include "wifitest/password.h"

#include <string.h>

namespace kiln {

std::optional<std::string> take_test_password(std::string& psk, SecretStore& secrets) {
  if (!psk.empty()) {
    std::optional<std::string> password(psk);
    wipe(psk);
    return password;
  }
  auto saved = secrets.get(account::kWifiPsk);
  // A saved empty password counts as none, like an open network.
  if (saved && saved->empty()) return std::nullopt;
  return saved;
}

std::string without_secret(std::string_view text, std::string_view secret) {
  if (secret.empty()) return std::string(text);
  std::string out;
  for (auto at = text.find(secret); at != std::string_view::npos; at = text.find(secret)) {
    out.append(text.substr(0, at)).append("********");
    // The search resumes after each match, so matches never overlap: masking "aa" in "aaa" gives
    // "********a".
    text.remove_prefix(at + secret.size());
  }
  return out.append(text);
}

}  // namespace kiln
