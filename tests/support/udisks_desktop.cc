/*
 * Helpers for tests run inside udisks_env.sh: they read the two users that script exports, run
 * programs as one of them through setpriv, and have the script grant or revoke read access to a
 * loop node. KILN_UDISKS_ENV holds the script's path, so its absence makes tests skip and
 * run_env_script depends on it.
 */
#include "tests/support/udisks_desktop.h"

#include <unistd.h>

#include <stdexcept>

#include "base/files.h"
#include "base/text.h"
#include "platform/process.h"

namespace kiln::testing {
namespace {

DesktopUser user_from(const char* name, const char* uid, const char* home) {
  // The uid must parse as a number or the call throws, while a missing name or home becomes an
  // empty string.
  const auto id = parse_u64(env_var(uid).value_or(""));
  if (!id) throw std::runtime_error(std::string(uid) + " is not set: run under tests/support/udisks_env.sh");
  return {env_var(name).value_or(""), static_cast<uid_t>(*id), env_var(home).value_or("")};
}

void run_env_script(const std::vector<std::string>& args) {
  const Ran ran = run_tool(env_var("KILN_UDISKS_ENV").value_or(""), args);
  if (ran.status != 0) throw std::runtime_error("udisks_env.sh " + args.front() + " failed: " + ran.err);
}

}  // namespace

std::string udisks_desktop_skip_reason() {
  if (!env_var("KILN_UDISKS_ENV"))
    return "needs the private desktop of tests/support/udisks_env.sh (ctest's udisks_desktop)";
  if (::geteuid() != 0) return "needs root";
  return "";
}

DesktopUser desktop_user() { return user_from("KILN_DESKTOP_USER", "KILN_DESKTOP_UID", "KILN_DESKTOP_HOME"); }
DesktopUser refused_user() { return user_from("KILN_REFUSED_USER", "KILN_REFUSED_UID", "KILN_REFUSED_HOME"); }

Ran run_as(const DesktopUser& user, const std::string& program, std::vector<std::string> args,
           std::optional<std::string> input) {
  const std::string id = std::to_string(user.uid);
  std::vector<std::string> argv = {
      "/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--", program};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessOptions options;
  options.input = std::move(input);
  options.err = Output::kCapture;
  options.extra_env = {{"HOME", user.home}};
  auto done = run(argv, options);
  if (!done) throw std::runtime_error("cannot run " + program + " as " + user.name + ": " + done.error());
  // Shell-style status: success is 0, a normal exit keeps its code, and a process killed by signal
  // 9 reports 128 + 9 = 137.
  return {done->status.success() ? 0 : (done->status.exited ? done->status.code : 128 + done->status.signal),
          std::move(done->out), std::move(done->err)};
}

ReadableBy::ReadableBy(std::string node, const std::vector<DesktopUser>& users) : node_(std::move(node)) {
  std::vector<std::string> args = {"grant-read", node_};
  for (const auto& user : users) args.push_back(std::to_string(user.uid));
  run_env_script(args);
}

ReadableBy::~ReadableBy() {
  // A destructor must not throw, so a failed revoke is swallowed.
  try {
    run_env_script({"revoke-read", node_});
  } catch (const std::exception&) {
    // The environment removes its users' ACLs when it ends.
  }
}

}  // namespace kiln::testing
