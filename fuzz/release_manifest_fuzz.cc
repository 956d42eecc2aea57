// The release manifest beside a Raspberry Pi image, parsed and held to each
// catalog entry it could describe.

#include <algorithm>
#include <cctype>

#include "catalog/definitions.h"
#include "catalog/release_manifest.h"
#include "fuzz/must.h"

using kiln::fuzz::must;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto manifest = kiln::parse_release_manifest(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!manifest) {
    must(!manifest.error().empty(), "a refused manifest says why");
    return 0;
  }
  for (const auto& definition : kiln::catalog_definitions()) {
    if (!kiln::validate_release_manifest(*manifest, definition)) continue;
    must(manifest->sha256.size() == 64 && std::all_of(manifest->sha256.begin(), manifest->sha256.end(),
                                                      [](unsigned char c) { return std::isxdigit(c); }),
         "a valid manifest has a 64-hex digest");
    must(manifest->id == definition.id, "a valid manifest names its catalog entry");
    must(manifest->compressed_bytes > 0 && manifest->uncompressed_bytes > 0, "a valid manifest has both sizes");
    // The files of a download are named after the entry's file, beside it in the cache.
    const std::string& file = definition.file;
    must(!file.empty() && file.find('/') == std::string::npos && file.front() != '.' &&
             file.find('\0') == std::string::npos,
         "a valid manifest's image has a safe file name");
  }
  return 0;
}
