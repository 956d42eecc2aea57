#include "base/json.h"

namespace kiln {

std::string json_kind(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case json::value_t::string:
      return "string " + value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "number " + value.dump();
  }
}

}  // namespace kiln
