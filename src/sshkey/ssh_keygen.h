#pragma once

// An Ed25519 key pair for an unattended install, made by the system's
// ssh-keygen in a private folder that is shredded and removed afterwards.

#include <string>

#include "base/json.h"
#include "base/result.h"
#include "platform/tools.h"

namespace kiln {

struct SshKeyPair {
  std::string public_key;   // the trimmed "ssh-ed25519 … {comment}" line
  std::string private_key;  // the whole OpenSSH private-key file, unencrypted
  std::string fingerprint;  // "SHA256:…", or empty when ssh-keygen printed none
  std::string comment;      // the cleaned key name

  ordered_json to_json() const;
};

// Makes the pair in a new folder under `temp_root`; `key_name` may be empty.
// The key files are shredded and the folder removed on every path.
Result<SshKeyPair> generate(const Tools& tools, const std::string& temp_root, const std::string& hostname,
                            const std::string& key_name);

}  // namespace kiln
