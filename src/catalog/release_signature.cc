/*
 * Verifies minisign signatures of release manifests with libsodium. verify_manifest_signature
 * decodes the public key line. It accepts the signature either as a plain four-line file or as
 * that file wrapped in base64, then splits out its fields. It requires the pre-hashed "ED"
 * algorithm and a matching key id. Two Ed25519 checks follow: one over the BLAKE2b-512 digest of
 * the manifest bytes, and one over the signature bytes followed by the trusted comment. Every
 * base64 decode goes through strict_base64. verify_manifest_signature_with_key supplies the key
 * built into the program.
 */
#include "catalog/release_signature.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "base/text.h"

namespace kiln {
namespace {

// Key and signature lines decode to 2 algorithm bytes, then this 8-byte key id, then key or
// signature bytes. A key line is thus 2+8+32 = 42 bytes, which is 56 base64 characters.
constexpr std::size_t kKeyIdBytes = 8;
// Fixed when the program is built; nothing at run time replaces it.
constexpr const char* kReleaseKey = KILNPRESS_RELEASE_KEY;
// Shared by a sodium_init failure, an algorithm or key-id mismatch, and both signature checks, so
// all of them read the same.
constexpr const char* kFailed = "the release manifest signature FAILED verification";

// The decoded public key line, less its two "Ed" algorithm bytes.
struct PublicKey {
  std::array<unsigned char, kKeyIdBytes> id{};
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
};

// The four lines decoded. The signature line gives algorithm, key id and signature, 2+8+64 = 74
// bytes; the fourth line gives the 64-byte global signature.
struct MinisignSignature {
  std::string algorithm;  // "ED" pre-hashed, "Ed" legacy
  std::array<unsigned char, kKeyIdBytes> key_id{};
  std::array<unsigned char, crypto_sign_BYTES> signature{};
  std::string trusted_comment;
  std::array<unsigned char, crypto_sign_BYTES> global_signature{};
};

// Standard base64 with its padding, nothing left over: sodium stops at the
// first character it does not take, so all of the text must have been taken.
std::optional<std::vector<unsigned char>> strict_base64(std::string_view text) {
  // text.size()/4*3 bytes is the most that full base64 groups can hold, with 3 spare bytes. For
  // example, 56 characters allow 42+3 = 45 bytes.
  std::vector<unsigned char> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  // Shrinks the buffer to the bytes actually decoded.
  bytes.resize(length);
  return bytes;
}

std::optional<PublicKey> decode_public_key(std::string_view text) {
  // The line is trimmed first, so whitespace or a line end around the key is allowed. The decoded
  // bytes must be exactly 42 long and begin with "Ed".
  const auto bytes = strict_base64(trim(text));
  if (!bytes || bytes->size() != 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES || (*bytes)[0] != 'E' ||
      (*bytes)[1] != 'd') {
    return std::nullopt;
  }
  PublicKey key;
  std::copy_n(bytes->begin() + 2, kKeyIdBytes, key.id.begin());
  std::copy_n(bytes->begin() + 2 + kKeyIdBytes, key.key.size(), key.key.begin());
  return key;
}

std::string_view without_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

// The four lines of a minisign signature file.
std::optional<MinisignSignature> decode_minisign(std::string_view text) {
  std::vector<std::string_view> lines;
  // Takes at most four lines, so anything after the fourth is ignored. A final line with no line
  // feed is taken whole, as `end` is npos.
  while (!text.empty() && lines.size() < 4) {
    const auto end = text.find('\n');
    lines.push_back(without_line_end(text.substr(0, end)));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  constexpr std::string_view kTrusted = "trusted comment: ";
  // Only the prefix of the untrusted comment is checked. The trusted comment needs the prefix with
  // its space, and the text after it is what the global signature covers.
  if (lines.size() != 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(kTrusted)) {
    return std::nullopt;
  }
  const auto signature = strict_base64(lines[1]);
  const auto global = strict_base64(lines[3]);
  // Lengths are checked before any copy_n below, so every copy stays within the decoded bytes.
  if (!signature || signature->size() != 2 + kKeyIdBytes + crypto_sign_BYTES || !global ||
      global->size() != crypto_sign_BYTES) {
    return std::nullopt;
  }
  MinisignSignature decoded;
  // The two algorithm bytes are kept as text and compared with "ED" in verify_manifest_signature.
  decoded.algorithm = std::string(signature->begin(), signature->begin() + 2);
  std::copy_n(signature->begin() + 2, kKeyIdBytes, decoded.key_id.begin());
  std::copy_n(signature->begin() + 2 + kKeyIdBytes, crypto_sign_BYTES, decoded.signature.begin());
  decoded.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::copy_n(global->begin(), crypto_sign_BYTES, decoded.global_signature.begin());
  return decoded;
}

// Form 1 as it is; form 2 unwrapped from its base64.
Result<std::string> minisign_text(std::string_view signature) {
  // The plain form is recognized by "untrusted comment:" after any leading whitespace, and is
  // returned as given.
  const std::string_view lead_trimmed = trim_start(signature);
  if (lead_trimmed.size() >= 18 && lead_trimmed.starts_with("untrusted comment:")) return std::string(signature);
  // Otherwise the whole text, trimmed, must be strict base64, so a wrapper cut to a length that is
  // not a multiple of 4 fails here.
  const auto unwrapped = strict_base64(trim(signature));
  if (!unwrapped) return fail("the release manifest signature wrapper is invalid");
  std::string text(unwrapped->begin(), unwrapped->end());
  if (!is_valid_utf8(text)) return fail("the release manifest signature wrapper is not UTF-8");
  return text;
}

}  // namespace

Status verify_manifest_signature(std::string_view manifest, std::string_view signature, std::string_view public_key) {
  // Runs before any other libsodium call; a repeated call returns 1, which passes this check.
  if (sodium_init() < 0) return fail(kFailed);
  const auto key = decode_public_key(public_key);
  if (!key) return fail("the embedded release verification key is invalid");
  auto text = minisign_text(signature);
  if (!text) return std::move(text).take_error();
  const auto decoded = decode_minisign(*text);
  if (!decoded) return fail("the release manifest signature is invalid");

  // Legacy signatures over the bytes themselves are refused.
  if (decoded->algorithm != "ED" || decoded->key_id != key->id) return fail(kFailed);
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  // An unkeyed 64-byte BLAKE2b digest of the exact manifest bytes. The "ED" signature is checked
  // against this digest, not against the bytes themselves.
  crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(manifest.data()),
                     manifest.size(), nullptr, 0);
  if (crypto_sign_verify_detached(decoded->signature.data(), digest.data(), digest.size(), key->key.data()) != 0) {
    return fail(kFailed);
  }
  // The global signature covers the 64 signature bytes followed by the trusted comment. Editing
  // the comment, for example the version after "release", therefore fails this check.
  std::vector<unsigned char> signed_comment(decoded->signature.begin(), decoded->signature.end());
  signed_comment.insert(signed_comment.end(), decoded->trusted_comment.begin(), decoded->trusted_comment.end());
  if (crypto_sign_verify_detached(decoded->global_signature.data(), signed_comment.data(), signed_comment.size(),
                                  key->key.data()) != 0) {
    return fail(kFailed);
  }
  return {};
}

Status verify_manifest_signature_with_key(std::string_view manifest, std::string_view signature) {
  // kReleaseKey is fixed when the program is built.
  return verify_manifest_signature(manifest, signature, kReleaseKey);
}

}  // namespace kiln
