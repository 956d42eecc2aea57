#include "provisioning/op_credentials.h"

#include <chrono>

#include "base/files.h"
#include "base/text.h"
#include "platform/process.h"

namespace kiln {
namespace {

constexpr const char* kOpAccount = "marrowick.1password.com";
// A credential is a line of text; anything larger is not one.
constexpr std::size_t kCredentialLimit = 64 << 10;

}  // namespace

Result<std::string> read_op(const CredentialSource& source, const std::string& reference) {
  auto token = read_small_file(source.home + "/.gantry/op-token-gantry");
  if (!token) return fail("the read-only GANTRY 1Password service token is unavailable");
  const auto op = source.tools.find_optional("op");
  if (!op) return fail("1Password CLI is not installed");

  ProcessOptions options;
  options.extra_env = {{"OP_SERVICE_ACCOUNT_TOKEN", std::string(trim(*token))}};
  options.time_limit = source.time_limit;
  options.output_limit = kCredentialLimit;
  auto done = run({*op, "read", reference, "--account", kOpAccount}, options);
  // A run that did not end within the limit counts as no answer, even when
  // op itself exited: its output may not be complete.
  if (done && done->timed_out) {
    return fail("could not read the approved provisioning credential: 1Password CLI gave no answer within " +
                std::to_string((source.time_limit.count() + 999) / 1000) + " seconds");
  }
  if (!done || !done->status.success()) return fail("could not read the approved provisioning credential");
  if (done->overflowed) return fail("could not read the approved provisioning credential: 1Password CLI said too much");
  // A credential with bytes that are not text would reach the card altered.
  if (!is_valid_utf8(done->out)) return fail("an approved provisioning credential was not UTF-8 text");
  const std::string_view credential = trim(done->out);
  if (credential.empty()) return fail("an approved provisioning credential was empty");
  return std::string(credential);
}

}  // namespace kiln
