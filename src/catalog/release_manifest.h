#pragma once

// The release manifest stored beside a Raspberry Pi image (and signed).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "catalog/definitions.h"

namespace kiln {

inline constexpr std::string_view kManifestSchema = "brenlowe.appliance-image/1";

struct ReleaseManifest {
  std::string schema;
  std::string id;
  std::string version;
  std::string os;
  std::string arch;
  std::vector<std::string> boards;
  std::uint64_t compressed_bytes = 0;
  std::uint64_t uncompressed_bytes = 0;
  std::string sha256;
};

// All nine keys are required with their types; unknown keys are ignored.
Result<ReleaseManifest> parse_release_manifest(std::string_view text);
// A signed manifest must describe exactly this catalog entry's release, with
// sizes and a 64-hex digest that a download can be held to.
Status validate_release_manifest(const ReleaseManifest& manifest, const CatalogDefinition& definition);

// The manifest file beside an image: `image_path` + ".manifest.json".
Result<ReleaseManifest> read_manifest_beside(const std::string& image_path);

}  // namespace kiln
