/*
 * Looks up command arguments by exact key in the call's JSON object and turns a missing key, a
 * wrong type or a failed parse into an error that names both the key and the command. find is the
 * single lookup and required turns its null into an error. The string getter builds on required,
 * while the optional getters use find directly, so for them an absent key and a null value both
 * give none.
 */
#include "app/args.h"

namespace kiln {

const json* Args::find(const std::string& key) const {
  // A non-object argument value has no keys, so every key counts as absent instead of reaching
  // find on a value that is not an object.
  if (!object_.is_object()) return nullptr;
  const auto it = object_.find(key);
  return it == object_.end() ? nullptr : &*it;
}

Error Args::invalid(const std::string& key, const std::string& detail) const {
  return fail("invalid args `" + key + "` for command `" + command_ + "`: " + detail);
}

Result<const json*> Args::required(const std::string& key) const {
  const json* value = find(key);
  if (value == nullptr) return invalid(key, "command " + command_ + " missing required key " + key);
  return value;
}

Result<std::string> Args::string(const std::string& key) const {
  auto value = required(key);
  if (!value) return std::move(value).take_error();
  if (!(*value)->is_string()) return invalid(key, "invalid type: " + json_kind(**value) + ", expected a string");
  return (*value)->get<std::string>();
}

Result<std::optional<std::string>> Args::optional_string(const std::string& key) const {
  const json* value = find(key);
  if (value == nullptr || value->is_null()) return std::optional<std::string>{};
  if (!value->is_string()) return invalid(key, "invalid type: " + json_kind(*value) + ", expected a string");
  return std::optional<std::string>(value->get<std::string>());
}

Result<std::optional<std::uint64_t>> Args::optional_count(const std::string& key) const {
  const json* value = find(key);
  if (value == nullptr || value->is_null()) return std::optional<std::uint64_t>{};
  // Only an unsigned JSON number passes, so values such as -1 or 2.5 are rejected rather than
  // converted.
  if (value->is_number_unsigned()) return std::optional<std::uint64_t>(value->get<std::uint64_t>());
  return invalid(key, "invalid type: " + json_kind(*value) + ", expected a whole number of at least 0");
}

}  // namespace kiln
