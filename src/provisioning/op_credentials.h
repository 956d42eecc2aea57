#pragma once

// The secrets a Raspberry Pi card receives never live in our settings: they
// are read on demand from the maker's 1Password vault through its command
// line tool `op`, signed in with a read-only service-account token kept in
// the user's home folder.

#include <chrono>
#include <string>

#include "base/result.h"
#include "platform/tools.h"

namespace kiln {

inline constexpr const char* kAdoptionTokenReference = "op://GANTRY/tovrin-adoption-api-kiln-token/credential";
inline constexpr const char* kTailnetKeyReference = "op://GANTRY/tovrin-appliance-tailnet-preauthkey/credential";
inline constexpr const char* kWifiPasswordReference =
    "op://GANTRY/selfhosted-enterprise Wi-Fi/wireless network password";

// Where the credentials come from: `op` through the tool table's optional
// folders, and the token file under `home`.
struct CredentialSource {
  const Tools& tools;
  std::string home;  // HOME, empty when unset
  // `op` answers in a second or two; one that hangs must not hold a flash
  // or the page's poll forever.
  std::chrono::milliseconds time_limit = std::chrono::seconds(30);
};

// The credential behind a 1Password reference ("op://…"). The token reaches
// `op` only through its environment, never its arguments.
Result<std::string> read_op(const CredentialSource& source, const std::string& reference);

}  // namespace kiln
