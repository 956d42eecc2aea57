#include "settings/sha512_crypt.h"

#include <crypt.h>
#include <sodium.h>

#include <cerrno>
#include <memory>

#include "base/files.h"

namespace kiln {
namespace {

constexpr std::string_view kSaltAlphabet = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

std::string random_salt() {
  std::string salt;
  for (int i = 0; i < 16; ++i) salt.push_back(kSaltAlphabet[randombytes_uniform(kSaltAlphabet.size())]);
  return salt;
}

}  // namespace

Result<std::string> sha512_hash(const std::string& password) {
  if (sodium_init() < 0) return fail("hash params: the secure random source is unavailable");
  // The C interface stops at a NUL; hashing a shorter password than given
  // would lock the user out.
  if (password.find('\0') != std::string::npos) return fail("hash: the password contains a NUL character");
  const std::string setting = "$6$" + random_salt();
  auto data = std::make_unique<crypt_data>();
  errno = 0;
  const char* hashed = crypt_rn(password.c_str(), setting.c_str(), data.get(), sizeof(crypt_data));
  std::string result = hashed != nullptr ? std::string(hashed) : std::string();
  const int error = errno;
  sodium_memzero(data.get(), sizeof(crypt_data));
  if (hashed == nullptr || result.starts_with("*")) {
    return fail("hash: " + errno_text(error != 0 ? error : EINVAL));
  }
  return result;
}

}  // namespace kiln
