#pragma once

// A release server on 127.0.0.1 for download tests (release_server.py, on an
// ephemeral port), and the signed releases it serves, signed by the real
// minisign with the test release key.
//
//   TempDir dir;
//   publish_release(dir / "site", pell, image_bytes);
//   ReleaseServer server(dir / "site");
//   ... download from server.base_url() ...
//   EXPECT_EQ(server.image_requests(), ...);

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "catalog/definitions.h"
#include "platform/process.h"

namespace kiln::testing {

struct ReleaseServerOptions {
  std::optional<std::uint64_t> cut_first_image_after{};  // bytes sent before the first image answer breaks off
  std::optional<std::uint64_t> image_rate{};             // bytes a second
  // One artifact ("manifest", "signature", "image") answered "endless",
  // "stall" or "trickle" (release_server.py says how); empty: none.
  std::string misbehaving{};
  std::string misbehaviour{};
  std::string ranges = "served";  // or "ignored" (always the whole file), "refused" (416)
  std::string redirect_manifest_to{};
};

class ReleaseServer {
 public:
  explicit ReleaseServer(const std::string& root, ReleaseServerOptions options = {});
  ~ReleaseServer();
  ReleaseServer(const ReleaseServer&) = delete;
  ReleaseServer& operator=(const ReleaseServer&) = delete;

  std::string base_url() const;
  struct Request {
    std::string path;
    std::optional<std::string> range;
  };
  std::vector<Request> requests() const;
  // The requests for images (neither manifests nor signatures).
  std::vector<Request> image_requests() const;

 private:
  std::string log_;
  std::unique_ptr<Process> server_;
  int port_ = 0;
};

// The manifest that describes `image` as the release of `definition`.
ordered_json manifest_for(const CatalogDefinition& definition, const std::string& image);

// Writes `image`, `manifest` (as given, byte for byte) and the manifest's
// signature under root/kiln-press/images/<version>/. An empty image is not
// written (the server answers 404 for it).
void publish_release(const std::string& root, const CatalogDefinition& definition, const std::string& image,
                     const std::string& manifest);

// Signs the manifest file at `manifest_path` with the test release key, as
// `manifest_path`.sig. Throws if minisign fails.
void sign_manifest(const std::string& manifest_path, const std::string& trusted_comment);

// The test release key's files.
std::string test_release_secret_key();

}  // namespace kiln::testing
