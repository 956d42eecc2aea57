#pragma once

// The user's secret store on this machine: the Secret Service, through
// libsecret. The front door makes one and lends it to the commands.

#include "platform/secret_store.h"

namespace kiln {

class LibsecretStore : public SecretStore {
 public:
  Status set(const std::string& account, const std::string& value) override;
  std::optional<std::string> get(const std::string& account) override;
  void remove(const std::string& account) override;
};

}  // namespace kiln
