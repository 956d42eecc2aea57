#pragma once

// Minisign signatures of release manifests: only the pre-hashed Ed25519
// form ("ED": the signature is over the BLAKE2b-512 digest of the bytes),
// made by the one key given, with its trusted comment signed too.

#include <string>
#include <string_view>

#include "base/result.h"

namespace kiln {

// `signature` is a minisign signature file, or that whole file as one
// standard base64 text; `public_key` is the key's 56-character base64 line.
// The manifest bytes are checked exactly as given.
Status verify_manifest_signature(std::string_view manifest, std::string_view signature, std::string_view public_key);

// The same with the release key built into the program, the only key a
// release manifest is checked against.
Status verify_manifest_signature_with_key(std::string_view manifest, std::string_view signature);

}  // namespace kiln
