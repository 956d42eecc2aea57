/*
 * Runs release_server.py over a folder of published releases, reads back the requests it received,
 * and writes such releases. ReleaseServer turns ReleaseServerOptions into command-line flags,
 * starts the script through start_python_server and keeps its port file and request log in the
 * sibling folder root + ".server", outside the served tree. requests parses the log, one JSON
 * object per line. publish_release lays out the image and manifest under
 * root/kiln-press/images/<version>/ and signs the manifest with minisign through sign_manifest,
 * and manifest_for derives a manifest whose size and digest fields match the given image bytes.
 */
#include "tests/support/release_server.h"

#include <sodium.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "base/files.h"
#include "base/text.h"
#include "tests/support/python_server.h"

namespace kiln::testing {
namespace {

// Produces lowercase hex, high nibble first, two characters per byte: the byte 0xa7 becomes "a7",
// and the 32-byte digest becomes 64 characters.
std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char byte : digest) {
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
  return out;
}

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

ReleaseServer::ReleaseServer(const std::string& root, ReleaseServerOptions options) {
  std::filesystem::create_directories(root);
  // A sibling of root rather than a folder inside it, so the log and port file are not among the
  // served files.
  const std::string state = root + ".server";
  std::filesystem::create_directories(state);
  log_ = state + "/requests.log";
  std::vector<std::string> args{"--root", root, "--log", log_};
  // A set optional is passed even when it holds 0; only an unset one leaves the flag out.
  if (options.cut_first_image_after) {
    args.insert(args.end(), {"--cut-first-image-after", std::to_string(*options.cut_first_image_after)});
  }
  if (options.image_rate) args.insert(args.end(), {"--image-rate", std::to_string(*options.image_rate)});
  // The behaviour word is passed only together with a non-empty artifact name.
  if (!options.misbehaving.empty()) args.insert(args.end(), {"--misbehave", options.misbehaving, options.misbehaviour});
  // --ranges is always passed and defaults to "served".
  args.insert(args.end(), {"--ranges", options.ranges});
  if (!options.redirect_manifest_to.empty()) {
    args.insert(args.end(), {"--redirect-manifest-to", options.redirect_manifest_to});
  }
  auto started = start_python_server("release_server.py", args, state + "/port", "release server");
  server_ = std::move(started.process);
  port_ = started.port;
}

ReleaseServer::~ReleaseServer() {
  // Killing and then waiting reaps the child process, so none is left behind after the server is
  // destroyed.
  server_->kill();
  (void)server_->wait();
}

std::string ReleaseServer::base_url() const {
  // The path matches the kiln-press/images folder that publish_release writes under root.
  return "http://127.0.0.1:" + std::to_string(port_) + "/kiln-press/images";
}

std::vector<ReleaseServer::Request> ReleaseServer::requests() const {
  std::vector<Request> out;
  const auto log = read_file(log_);
  if (!log) return out;
  // Blank lines, such as the one after a trailing newline, are skipped; json::parse throws on any
  // other line that is not valid JSON.
  for (const auto line : lines(*log)) {
    if (trim(line).empty()) continue;
    const auto entry = json::parse(line);
    // A null range in the log becomes nullopt.
    out.push_back({entry.at("path").get<std::string>(),
                   entry.at("range").is_null() ? std::nullopt : std::optional(entry.at("range").get<std::string>())});
  }
  return out;
}

std::vector<ReleaseServer::Request> ReleaseServer::image_requests() const {
  std::vector<Request> out;
  for (auto& request : requests()) {
    // Only the two suffixes are excluded, so any other path counts as an image request.
    if (!request.path.ends_with(".manifest.json") && !request.path.ends_with(".sig")) out.push_back(request);
  }
  return out;
}

ordered_json manifest_for(const CatalogDefinition& definition, const std::string& image) {
  // The size fields are derived from the image: a 1000-byte image gives compressed_bytes 1000 and
  // uncompressed_bytes 4000; the other fields are fixed test values.
  return ordered_json{{"schema", "brenlowe.appliance-image/1"},
                      {"id", definition.id},
                      {"version", definition.version},
                      {"os", "Fedora IoT 44"},
                      {"arch", definition.arch},
                      {"boards", {"rpi4"}},
                      {"compressed_bytes", image.size()},
                      {"uncompressed_bytes", image.size() * 4},
                      {"sha256", sha256_hex(image)}};
}

void publish_release(const std::string& root, const CatalogDefinition& definition, const std::string& image,
                     const std::string& manifest) {
  const std::filesystem::path folder = std::filesystem::path(root) / "kiln-press/images" / definition.version;
  std::filesystem::create_directories(folder);
  const auto file = folder / definition.file;
  // With an empty image nothing is written at file, but the manifest is still written and signed.
  if (!image.empty()) write_bytes(file, image);
  const std::string manifest_path = file.string() + ".manifest.json";
  write_bytes(manifest_path, manifest);
  // The trusted comment becomes "release " followed by the version, for example "release 1.2".
  sign_manifest(manifest_path, "release " + definition.version);
}

void sign_manifest(const std::string& manifest_path, const std::string& trusted_comment) {
  // -S signs, -s names the secret key, -m the file to sign, -x the signature output and -t the
  // trusted comment.
  auto signed_ = run({"/usr/bin/minisign", "-S", "-s", test_release_secret_key(), "-m", manifest_path, "-x",
                      manifest_path + ".sig", "-t", trusted_comment});
  // A failure to start and an unsuccessful exit give the same message, and minisign's own output
  // is not captured.
  if (!signed_ || !signed_->status.success()) throw std::runtime_error("minisign could not sign the manifest");
}

std::string test_release_secret_key() { return std::string(KILN_SOURCE_DIR) + "/tests/fixtures/test-release-key.sec"; }

}  // namespace kiln::testing
