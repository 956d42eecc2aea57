#pragma once

// Command arguments, taken from the call's JSON object by exact key. A failure
// is the shell's own argument error, produced before any handler runs.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"

namespace kiln {

class Args {
 public:
  Args(std::string command, const json& object) : command_(std::move(command)), object_(object) {}

  Result<std::string> string(const std::string& key) const;
  // "or null" arguments: null or absent give none.
  Result<std::optional<std::string>> optional_string(const std::string& key) const;
  Result<std::optional<std::uint64_t>> optional_count(const std::string& key) const;  // a whole number ≥ 0

  // A record argument; `parse` turns the JSON value into the record or says
  // why it cannot.
  template <typename T>
  Result<T> record(const std::string& key, const std::function<Result<T>(const json&)>& parse) const {
    auto value = required(key);
    if (!value) return std::move(value).take_error();
    auto parsed = parse(**value);
    if (!parsed) return invalid(key, parsed.error());
    return parsed;
  }
  template <typename T>
  Result<std::optional<T>> optional_record(const std::string& key,
                                           const std::function<Result<T>(const json&)>& parse) const {
    const json* value = find(key);
    if (value == nullptr || value->is_null()) return std::optional<T>{};
    auto parsed = parse(*value);
    if (!parsed) return invalid(key, parsed.error());
    return std::optional<T>(std::move(parsed).value());
  }

 private:
  const json* find(const std::string& key) const;
  Result<const json*> required(const std::string& key) const;
  Error invalid(const std::string& key, const std::string& detail) const;

  std::string command_;
  const json& object_;
};

}  // namespace kiln
