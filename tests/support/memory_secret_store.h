#pragma once

// An in-memory secret store for unit tests of callers: records every call so
// tests can pin the order in which accounts are touched.

#include <map>
#include <string>
#include <vector>

#include "base/text.h"
#include "platform/secret_store.h"

namespace kiln::testing {

class MemorySecretStore : public SecretStore {
 public:
  Status set(const std::string& account, const std::string& value) override {
    calls.push_back("set " + account);
    if (!fail_sets_with.empty()) return fail(fail_sets_with);
    items[account] = value;
    return {};
  }
  std::optional<std::string> get(const std::string& account) override {
    calls.push_back("get " + account);
    const auto it = items.find(account);
    if (it == items.end() || !is_valid_utf8(it->second)) return std::nullopt;
    return it->second;
  }
  void remove(const std::string& account) override {
    calls.push_back("delete " + account);
    items.erase(account);
  }

  std::map<std::string, std::string> items;  // raw bytes, as a store may hold them
  std::vector<std::string> calls;
  std::string fail_sets_with;  // non-empty: every set fails with this text
};

}  // namespace kiln::testing
