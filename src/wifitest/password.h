#pragma once

// The tested Wi-Fi password: where it comes from, and keeping it out of
// memory and of every text the test hands back.

#include <optional>
#include <string>
#include <string_view>

#include "base/wipe.h"
#include "platform/secret_store.h"

namespace kiln {

// `psk` when given, else the saved Wi-Fi password, else none (an open
// network). `psk` is wiped: the returned copy is the only one left.
std::optional<std::string> take_test_password(std::string& psk, SecretStore& secrets);

// `text` with every occurrence of `secret` masked: the tools may echo their
// arguments, and their text reaches the page.
std::string without_secret(std::string_view text, std::string_view secret);

}  // namespace kiln
