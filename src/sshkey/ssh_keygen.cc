#include "sshkey/ssh_keygen.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>

#include "base/files.h"
#include "base/text.h"
#include "platform/process.h"
#include "sshkey/key_names.h"
#include "base/scrub_file.h"

namespace kiln {
namespace {

constexpr std::string_view kPrivateKeyMarker = "-----BEGIN OPENSSH PRIVATE KEY-----";
constexpr std::string_view kPublicKeyPrefix = "ssh-ed25519 ";

// Process id, time and a counter keep concurrent generations apart.
std::string working_dir_name() {
  static std::atomic<std::uint64_t> counter{0};
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos =
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
  return "blos-ssh-" + std::to_string(::getpid()) + "-" + std::to_string(nanos) + "-" +
         std::to_string(counter.fetch_add(1));
}

// Runs ssh-keygen with nothing on standard input and both outputs captured.
Result<Completed> run_keygen(const Tools& tools, std::vector<std::string> args) {
  args.insert(args.begin(), tools.ssh_keygen);
  ProcessOptions options;
  options.err = Output::kCapture;
  auto done = run(args, options);
  if (!done) return fail("ssh-keygen: " + done.error());
  return done;
}

Result<SshKeyPair> generate_in(const Tools& tools, const std::string& dir, const std::string& comment) {
  const std::string private_path = dir + "/id_ed25519";
  const std::string public_path = private_path + ".pub";

  auto made = run_keygen(tools, {"-q", "-t", "ed25519", "-N", "", "-C", comment, "-f", private_path});
  if (!made) return std::move(made).take_error();
  if (!made->status.success()) return fail("ssh-keygen failed: " + std::string(trim(lossy_utf8(made->err))));

  auto private_key = read_text_file(private_path);
  if (!private_key) return fail("read key: " + private_key.error());
  auto public_file = read_text_file(public_path);
  if (!public_file) return fail("read key: " + public_file.error());
  const std::string public_key(trim(*public_file));

  auto printed = run_keygen(tools, {"-l", "-f", public_path});
  if (!printed) return std::move(printed).take_error();
  // The exit status is not consulted: the fingerprint is only shown to the user.
  const std::string out = lossy_utf8(printed->out);
  const auto words = split_whitespace(out);
  const std::string fingerprint = words.size() >= 2 ? std::string(words[1]) : "";

  if (private_key->find(kPrivateKeyMarker) == std::string::npos || !public_key.starts_with(kPublicKeyPrefix)) {
    return fail("ssh-keygen produced an unexpected key");
  }
  return SshKeyPair{public_key, std::move(*private_key), fingerprint, comment};
}

}  // namespace

ordered_json SshKeyPair::to_json() const {
  return ordered_json{
      {"public_key", public_key}, {"private_key", private_key}, {"fingerprint", fingerprint}, {"comment", comment}};
}

Result<SshKeyPair> generate(const Tools& tools, const std::string& temp_root, const std::string& hostname,
                            const std::string& key_name) {
  const std::string comment = sanitize_key_name(key_name, hostname);
  // Only we may read the folder while the private key is in it; an existing
  // folder of that name is not ours, so it is an error.
  const std::string dir = temp_root + "/" + working_dir_name();
  if (::mkdir(dir.c_str(), 0700) != 0) return fail("temp dir: " + errno_text(errno));

  auto pair = generate_in(tools, dir, comment);
  scrub_folder(dir);
  return pair;
}

}  // namespace kiln
