#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kiln {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// Compact text; invalid UTF-8 inside strings is replaced rather than thrown.
inline std::string compact(const ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

inline std::string pretty(const ordered_json& value) {
  return value.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
}

// JSON text as a value; none when it is not JSON or when an object in it
// repeats a key (which a plain parse would resolve silently, last one wins).
std::optional<ordered_json> parse_json_unique_keys(std::string_view text);

// A value's kind as type errors name it: "null", "string \"x\"", "number 5".
std::string json_kind(const json& value);

// The kind without the value ("number", "string"), for type errors about a
// secret, whose value must not reach the message.
std::string json_type_name(const json& value);

}  // namespace kiln
