/*
 * Parses JSON text while refusing any object that repeats a key, and names a value's type, alone
 * or with its value, for type error messages. Parsing never throws: malformed text and a repeated
 * key both come back as none.
 */
#include "base/json.h"

#include <set>
#include <vector>

namespace kiln {

std::optional<ordered_json> parse_json_unique_keys(std::string_view text) {
  // One set of seen keys per object still open, innermost last; a key event checks only the
  // innermost set, so siblings and nested objects may share key names.
  std::vector<std::set<std::string>> open_objects;
  bool repeated = false;
  auto watch = [&](int, ordered_json::parse_event_t event, ordered_json& parsed) {
    if (event == ordered_json::parse_event_t::object_start) {
      open_objects.emplace_back();
    } else if (event == ordered_json::parse_event_t::object_end) {
      open_objects.pop_back();
    } else if (event == ordered_json::parse_event_t::key && !open_objects.empty()) {
      repeated |= !open_objects.back().insert(parsed.get<std::string>()).second;
    }
    // The callback only watches and never filters, so no value is dropped from the result.
    return true;
  };
  ordered_json value = ordered_json::parse(text, watch, /*allow_exceptions=*/false);
  if (value.is_discarded() || repeated) return std::nullopt;
  return value;
}

std::string json_type_name(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "boolean";
    case json::value_t::string:
      return "string";
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      // The remaining types, integer, unsigned and floating point among them, are all named
      // number.
      return "number";
  }
}

std::string json_kind(const json& value) {
  const std::string name = json_type_name(value);
  if (value.is_boolean()) return name + " `" + (value.get<bool>() ? "true" : "false") + "`";
  if (value.is_string()) return name + " " + value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
  if (value.is_number()) return name + " " + value.dump();
  return name;
}

}  // namespace kiln
