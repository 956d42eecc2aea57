#include "base/json.h"

namespace kiln {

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
