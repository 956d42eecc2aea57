#pragma once

// Where each catalog image lies on this machine, how large it is, and which
// SHA-256 it must have. Nothing is cached: every call probes afresh.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/identity.h"
#include "base/json.h"
#include "catalog/definitions.h"
#include "catalog/volume_probe.h"

namespace kiln {

struct CatalogImage {
  std::string id;
  std::string name;
  std::string subtitle;
  std::string arch;
  std::string path;
  bool available = false;
  bool downloadable = false;
  std::string status;  // "ready", "download" or "unavailable"
  std::string version;
  std::optional<std::string> size;
  // The file's bytes, so the page can tell a stick too small before anything is erased.
  std::optional<std::uint64_t> size_bytes;
  std::string icon;
  std::optional<std::string> iso_version;
  std::optional<std::string> expected_sha256;
  std::optional<std::string> sha_source;
  FlashRoute route = FlashRoute::kPlain;

  ordered_json to_json() const;
};

struct ResolvedImage {
  bool found = false;
  std::string path;
  std::uint64_t size = 0;  // when found
};

struct ExpectedDigest {
  std::optional<std::string> iso_version;
  std::optional<std::string> expected_sha256;
  std::optional<std::string> sha_source;  // "build record" or "signed release manifest"
};

// What resolution needs from outside, read once by the front door.
struct CatalogEnvironment {
  std::string home;                      // HOME, empty when unset
  std::optional<std::string> image_dir;  // BRENLOWE_KILN_IMAGE_DIR
  VolumeProbe* probe = nullptr;          // for external volumes
};

std::string cache_dir(const std::string& home);

// Where a definition's image may lie, in the order they are tried.
std::vector<std::string> candidate_paths(const CatalogDefinition& definition, const CatalogEnvironment& env);
ResolvedImage resolve_definition(const CatalogDefinition& definition, const CatalogEnvironment& env);
// Called for a found file only; a build record beside it wins over its manifest.
ExpectedDigest expected_for(const std::string& path);

std::vector<CatalogImage> catalog_entries(const CatalogEnvironment& env);
ordered_json catalog_json(const std::vector<CatalogImage>& entries);

// The release server's images endpoint: `configured` (the front door's
// KILNPRESS_RELEASE_BASE_URL, for tests and mirrors) when set, else ours.
std::string release_base_url(const std::optional<std::string>& configured);
std::string release_url_at(const std::string& base_url, const CatalogDefinition& definition);

}  // namespace kiln
