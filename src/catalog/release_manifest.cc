/*
 * Reads a release manifest from JSON text, or from the file beside an image, and checks it against
 * a catalog definition. parse_release_manifest takes six string fields, two unsigned counts and a
 * string array `boards`, stopping at the first missing or mistyped key; it does not judge the
 * values. validate_release_manifest is a separate step. It compares schema, id, version and arch
 * with the definition, and it requires nonzero sizes and a 64-character hex digest.
 * read_manifest_beside reads the file and hands its text to the parser.
 */
#include "catalog/release_manifest.h"

#include <algorithm>
#include <cctype>

#include "base/files.h"
#include "base/json.h"

namespace kiln {
namespace {

// Yields the value only when the key is present and holds a JSON string. The error text names the
// key in backticks, and the tests compare these messages exactly.
Result<std::string> text_field(const json& doc, const char* key) {
  const auto it = doc.find(key);
  if (it == doc.end()) return fail(std::string("missing field `") + key + "`");
  if (!it->is_string()) return fail(std::string("invalid type for `") + key + "`");
  return it->get<std::string>();
}

Result<std::uint64_t> count_field(const json& doc, const char* key) {
  const auto it = doc.find(key);
  if (it == doc.end()) return fail(std::string("missing field `") + key + "`");
  // Only values the parser stored as unsigned integers pass, so -1, 1.5, `1e3` and a number one
  // past UINT64_MAX are all reported as an invalid type, not as missing.
  if (!it->is_number_unsigned()) return fail(std::string("invalid type for `") + key + "`");
  return it->get<std::uint64_t>();
}

}  // namespace

Status validate_release_manifest(const ReleaseManifest& manifest, const CatalogDefinition& definition) {
  // Each of the four identity mismatches gives the same message. `os` and `boards` are not
  // compared here.
  if (manifest.schema != kManifestSchema || manifest.id != definition.id || manifest.version != definition.version ||
      manifest.arch != definition.arch) {
    return fail("the signed release manifest does not match this catalog entry");
  }
  // Either letter case passes: 64 'F' characters are accepted. Passing each char as unsigned char
  // keeps std::isxdigit defined for bytes above 127.
  const bool hex_digest = manifest.sha256.size() == 64 && std::all_of(manifest.sha256.begin(), manifest.sha256.end(),
                                                                      [](unsigned char c) { return std::isxdigit(c); });
  // Zero sizes and the digest shape are refused only here; the parser accepts both.
  if (manifest.compressed_bytes == 0 || manifest.uncompressed_bytes == 0 || !hex_digest) {
    return fail("the signed release manifest contains invalid image metadata");
  }
  return {};
}

Result<ReleaseManifest> parse_release_manifest(std::string_view text) {
  // With exceptions off, a syntax error or text after the value yields a discarded value instead
  // of a throw, so empty, cut-short and trailing-text inputs all end as "not a JSON object".
  const json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return fail("not a JSON object");
  ReleaseManifest manifest;
  // Fills each string member through its pointer. The list order decides which missing key is
  // reported when several are absent.
  for (auto [key, field] : {std::pair{"schema", &manifest.schema}, {"id", &manifest.id},
                            {"version", &manifest.version}, {"os", &manifest.os}, {"arch", &manifest.arch},
                            {"sha256", &manifest.sha256}}) {
    auto value = text_field(doc, key);
    if (!value) return std::move(value).take_error();
    *field = std::move(*value);
  }
  // Counts are copied as read, so 0 and UINT64_MAX both pass this step.
  for (auto [key, field] : {std::pair{"compressed_bytes", &manifest.compressed_bytes},
                            {"uncompressed_bytes", &manifest.uncompressed_bytes}}) {
    auto value = count_field(doc, key);
    if (!value) return std::move(value).take_error();
    *field = *value;
  }
  const auto boards = doc.find("boards");
  // An absent `boards` and a non-array `boards` share one message. An empty array is accepted.
  if (boards == doc.end() || !boards->is_array()) return fail("missing or invalid field `boards`");
  for (const auto& board : *boards) {
    // One non-string element fails the whole parse, and the boards read so far are discarded with
    // the manifest.
    if (!board.is_string()) return fail("invalid type in `boards`");
    manifest.boards.push_back(board.get<std::string>());
  }
  return manifest;
}

Result<ReleaseManifest> read_manifest_beside(const std::string& image_path) {
  // Read errors come back unchanged, for example "No such file or directory" or "not a regular
  // file".
  auto text = read_text_file(image_path + ".manifest.json");
  if (!text) return std::move(text).take_error();
  return parse_release_manifest(*text);
}

}  // namespace kiln
