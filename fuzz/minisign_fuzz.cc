// Minisign signature files of release manifests, checked with the release
// key built into this program. Input: manifest NUL signature file.

#include <string>

#include "catalog/release_signature.h"
#include "fuzz/input_parts.h"
#include "fuzz/must.h"

using kiln::fuzz::must;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = kiln::fuzz::input_parts(data, size, 2);
  const auto verified = kiln::verify_manifest_signature_with_key(parts[0], parts[1]);
  if (!verified) {
    must(!verified.error().empty(), "a refused signature says why");
    return 0;
  }
  // Only the signed bytes verify: any change to the manifest is caught.
  std::string tampered(parts[0]);
  if (tampered.empty()) {
    tampered = " ";
  } else {
    tampered.back() = static_cast<char>(tampered.back() ^ 1);
  }
  must(!kiln::verify_manifest_signature_with_key(tampered, parts[1]), "a changed manifest fails its signature");
  must(!kiln::verify_manifest_signature_with_key(std::string(parts[0]) + "\n", parts[1]),
       "a longer manifest fails its signature");
  return 0;
}
