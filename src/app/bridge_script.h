#pragma once

// The page's half of the bridge and the scripts that carry replies and events
// into it. Every value placed into a script is JSON that is safe to evaluate
// whatever its strings hold.

#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace kiln {

// Name of the script message channel the page posts `{id, cmd, args}` to.
inline constexpr const char* kBridgeChannel = "kiln";

// Injected at document start into our page's top frame only: `window.__KILN__`
// with `invoke(cmd, args)` → Promise and `listen(event, handler)` → unlisten.
// Its messages carry `token`, which only this script knows: the channel
// itself is visible to every frame of the page.
std::string bridge_user_script(std::string_view token);

// JSON in pure ASCII with '<' escaped, so neither "</script>" nor U+2028 or
// U+2029 can end or break the script; invalid UTF-8 becomes U+FFFD.
std::string script_json(const ordered_json& value);

// Resolves (or rejects with the error text) the call `id`.
std::string reply_script(const json& id, const Result<ordered_json>& reply);

// Hands `payload` to every listener of `event`.
std::string event_script(std::string_view event, const ordered_json& payload);

}  // namespace kiln
