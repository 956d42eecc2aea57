#include <libsecret/secret.h>

#include "base/text.h"
#include "platform/libsecret_store.h"

namespace kiln {
namespace {

const SecretSchema* schema() {
  static const SecretSchema kSchema = {
      kSecretService,
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &kSchema;
}

std::string take_message(GError* error, const char* fallback) {
  if (error == nullptr) return fallback;
  std::string message = error->message;
  g_error_free(error);
  return message;
}

}  // namespace

Status LibsecretStore::set(const std::string& account, const std::string& value) {
  // The store takes a C string: it would keep only what comes before a NUL.
  if (value.find('\0') != std::string::npos) return fail("the value contains a NUL character");
  GError* error = nullptr;
  const std::string label = std::string(kSecretService) + " " + account;
  const gboolean stored =
      secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr, &error,
                                 "service", kSecretService, "account", account.c_str(), nullptr);
  if (stored) return {};
  return fail(take_message(error, "the secret could not be stored"));
}

std::optional<std::string> LibsecretStore::get(const std::string& account) {
  GError* error = nullptr;
  SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &error, "service", kSecretService,
                                                          "account", account.c_str(), nullptr);
  if (error != nullptr) g_error_free(error);
  if (value == nullptr) return std::nullopt;
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  std::optional<std::string> text(std::in_place, bytes, length);
  secret_value_unref(value);
  if (!is_valid_utf8(*text)) return std::nullopt;
  return text;
}

void LibsecretStore::remove(const std::string& account) {
  GError* error = nullptr;
  secret_password_clear_sync(schema(), nullptr, &error, "service", kSecretService, "account", account.c_str(), nullptr);
  if (error != nullptr) g_error_free(error);
}

}  // namespace kiln
