/*
 * Checks a Pell card image before it is written. It reads the JSON manifest beside the image and
 * validates it against the catalog definition for the id. It then compares the file and expanded
 * sizes, then the file's SHA-256, and last the manifest's signature. The first step that fails
 * returns its own message, so the cheap size checks run before the full hash. A missing signature
 * is accepted only when the image lies outside the cache folder.
 */
#include "provisioning/pell_manifest.h"

#include <sys/stat.h>

#include "base/files.h"
#include "catalog/catalog.h"
#include "catalog/definitions.h"
#include "catalog/image_tools.h"
#include "catalog/release_manifest.h"
#include "catalog/release_signature.h"

namespace kiln {

Status verify_tovrin_pell_manifest(const Tools& tools, const std::string& home, const std::string& image_path,
                                   std::uint64_t expanded_size, const std::string& image_id) {
  const std::string manifest_path = image_path + ".manifest.json";
  const auto manifest_bytes = read_small_file(manifest_path);
  if (!manifest_bytes) return fail("Brenlowe OS Pell release manifest is missing");
  const auto manifest = parse_release_manifest(*manifest_bytes);
  if (!manifest) return fail("Brenlowe OS Pell release manifest is invalid");
  const auto definition = definition_by_id(image_id);
  if (!definition) return fail("Brenlowe OS Pell catalog definition is missing");
  if (auto valid = validate_release_manifest(*manifest, *definition); !valid) return valid;
  if (manifest->id != image_id || manifest->arch != "aarch64") {
    return fail("Brenlowe OS Pell release manifest does not match this image");
  }

  struct stat image {};
  if (::stat(image_path.c_str(), &image) != 0) return fail("Brenlowe OS Pell image is unavailable");
  // Sizes first: a wrong file is refused without reading it all.
  if (static_cast<std::uint64_t>(image.st_size) != manifest->compressed_bytes ||
      expanded_size != manifest->uncompressed_bytes) {
    return fail("Brenlowe OS Pell image sizes do not match its release manifest");
  }
  // file_sha256 runs the shasum tool named in `tools`, and its error text is passed on unchanged.
  const auto digest = file_sha256(image_path, tools);
  if (!digest) return fail(digest.error());
  // The digests are compared as exact text, so a manifest digest written in capitals fails even
  // though it names the same hash.
  if (*digest != manifest->sha256) return fail("Brenlowe OS Pell SHA-256 FAILED — refusing to write the card");

  // Images from a build or override folder carry no signature; a download
  // always does, so one missing from the cache was removed.
  const std::string signature_path = manifest_path + ".sig";
  struct stat signature_meta {};
  // Any stat failure counts as no signature. That is fatal only when the image path begins with
  // the cache folder's path.
  if (::stat(signature_path.c_str(), &signature_meta) != 0) {
    if (image_path.starts_with(cache_dir(home)))
      return fail("downloaded Brenlowe OS Pell release signature is missing");
    return {};
  }
  const auto signature = read_text_file(signature_path);
  if (!signature) return fail("Brenlowe OS Pell release signature is unreadable");
  // The signature is checked over the manifest bytes as read from disk, not the parsed JSON, so
  // even one added trailing newline fails.
  return verify_manifest_signature_with_key(*manifest_bytes, *signature);
}

}  // namespace kiln
