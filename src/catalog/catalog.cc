/*
 * Builds the list of images shown to the user. For each catalog definition, resolve_definition
 * tries the image cache under the home folder, then a configured image folder, then a build
 * folder, and takes the first file found. For aarch64 that file also needs a matching manifest
 * beside it. Each found image gets a size and an expected SHA-256, taken from the latest-sorted
 * build record naming the file, or else from the manifest. Entries serialize to a JSON array, and
 * release URLs are formed from a base, the version and the file name.
 */
#include "catalog/catalog.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "base/files.h"
#include "base/text.h"
#include "base/human.h"
#include "catalog/release_manifest.h"

namespace kiln {
namespace {

constexpr const char* kDefaultReleaseBase = "https://releases.marrowick.network/kiln-press/images";

// A Raspberry Pi image counts only beside a manifest describing exactly it.
bool manifest_accepts(const std::string& candidate, const CatalogDefinition& definition, const CatalogEnvironment& env) {
  const auto manifest = read_manifest_beside(candidate);
  if (!manifest) return false;
  // Schema, id, version, arch and compressed size must all agree; a manifest for another release
  // of the same image is refused.
  return manifest->schema == kManifestSchema && manifest->id == definition.id &&
         manifest->version == definition.version && manifest->arch == definition.arch &&
         file_size(candidate, *env.probe, env.home) == manifest->compressed_bytes;
}

// 64 hexadecimal characters, either case: any other digest could never match.
bool is_sha256_hex(std::string_view digest) {
  return digest.size() == 64 && std::all_of(digest.begin(), digest.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

std::string canonical_or_given(const std::string& path) {
  char resolved[PATH_MAX];
  // When realpath fails the given path is used, so records are then sought beside the unresolved
  // path.
  if (::realpath(path.c_str(), resolved) == nullptr) return path;
  return resolved;
}

std::vector<std::string> build_records_in(const std::string& folder) {
  std::vector<std::string> records;
  std::error_code error;
  // An empty parent means the current folder.
  std::filesystem::directory_iterator it(folder.empty() ? "." : folder, error);
  if (error) return records;
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    // An error mid-listing ends the scan with the records found so far.
    if (error) break;
    const std::string name = it->path().filename().string();
    if (name.starts_with("build-record-") && name.ends_with(".json")) records.push_back(it->path().string());
  }
  // Sorted by name; expected_for reads them from the last name back, so the highest-sorting record
  // that names the image wins.
  std::sort(records.begin(), records.end());
  return records;
}

std::optional<ExpectedDigest> from_build_record(const std::string& record_path, const std::string& image_name) {
  const auto text = read_text_file(record_path);
  if (!text) return std::nullopt;
  // A non-throwing parse: bad JSON gives a discarded value and the record is skipped.
  const json record = json::parse(*text, nullptr, false);
  if (record.is_discarded() || !record.is_object()) return std::nullopt;
  const auto out_iso = record.find("out_iso");
  // A record counts only for the image file it names exactly.
  if (out_iso == record.end() || !out_iso->is_string() || out_iso->get<std::string>() != image_name) {
    return std::nullopt;
  }
  const auto out_sha = record.find("out_sha256");
  if (out_sha == record.end() || !out_sha->is_string()) return std::nullopt;
  // Lowercased so that upper- and lower-case hex digests compare alike.
  const std::string digest = ascii_lower(out_sha->get<std::string>());
  if (!is_sha256_hex(digest)) return std::nullopt;
  ExpectedDigest expected{std::nullopt, digest, "build record"};
  if (const auto version = record.find("version"); version != record.end() && version->is_string()) {
    const std::string text_version = version->get<std::string>();
    // Leading v characters are dropped: "v1.2" gives "1.2", and "vvv" gives an empty version.
    expected.iso_version = text_version.substr(std::min(text_version.find_first_not_of('v'), text_version.size()));
  }
  return expected;
}

}  // namespace

ordered_json CatalogImage::to_json() const {
  // Absent optionals become JSON null rather than missing keys, so every entry has the same keys
  // in the same order.
  const auto text_or_null = [](const std::optional<std::string>& v) { return v ? ordered_json(*v) : ordered_json(); };
  return ordered_json{{"id", id},
                      {"name", name},
                      {"subtitle", subtitle},
                      {"arch", arch},
                      {"path", path},
                      {"available", available},
                      {"downloadable", downloadable},
                      {"status", status},
                      {"version", version},
                      {"size", text_or_null(size)},
                      {"size_bytes", size_bytes ? ordered_json(*size_bytes) : ordered_json()},
                      {"icon", icon},
                      {"iso_version", text_or_null(iso_version)},
                      {"expected_sha256", text_or_null(expected_sha256)},
                      {"sha_source", text_or_null(sha_source)},
                      {"route", route_name(route)}};
}

std::string cache_dir(const std::string& home) {
  return join_path(home, std::string("Library/Caches/") + kBundleId + "/images");
}

std::vector<std::string> candidate_paths(const CatalogDefinition& definition, const CatalogEnvironment& env) {
  // Cache first, then the configured folder when it is set and not blank, then the build folder;
  // resolve_definition keeps this order.
  std::vector<std::string> out{join_path(cache_dir(env.home), definition.file)};
  if (env.image_dir && !trim(*env.image_dir).empty()) out.push_back(join_path(*env.image_dir, definition.file));
  if (!definition.build_folder.empty()) out.push_back(env.home + definition.build_folder + definition.file);
  return out;
}

ResolvedImage resolve_definition(const CatalogDefinition& definition, const CatalogEnvironment& env) {
  for (const auto& candidate : candidate_paths(definition, env)) {
    const auto size = file_size(candidate, *env.probe, env.home);
    if (!size) continue;
    // A file without an agreeing manifest is passed over, and the next candidate is tried.
    if (definition.arch == "aarch64" && !manifest_accepts(candidate, definition, env)) continue;
    return ResolvedImage{true, candidate, *size};
  }
  // When nothing is found, the cache path is reported with size 0.
  return ResolvedImage{false, join_path(cache_dir(env.home), definition.file), 0};
}

ExpectedDigest expected_for(const std::string& path) {
  const std::string canonical = canonical_or_given(path);
  const std::string image_name = lossy_utf8(file_name_of(canonical));
  const auto records = build_records_in(parent_of(canonical));
  // Records are looked for in the resolved file's folder and matched by its resolved name.
  for (auto record = records.rbegin(); record != records.rend(); ++record) {
    if (auto expected = from_build_record(*record, image_name)) return *expected;
  }
  // The manifest is read beside the path as given, not the resolved one.
  if (const auto manifest = read_manifest_beside(path); manifest && is_sha256_hex(manifest->sha256)) {
    return ExpectedDigest{manifest->version, ascii_lower(manifest->sha256), "signed release manifest"};
  }
  // With neither source, every field stays empty and the entry shows no digest.
  return {};
}

std::vector<CatalogImage> catalog_entries(const CatalogEnvironment& env) {
  std::vector<CatalogImage> entries;
  for (const auto& definition : catalog_definitions()) {
    const ResolvedImage resolved = resolve_definition(definition, env);
    CatalogImage image;
    image.id = definition.id;
    image.name = definition.title;
    image.subtitle = definition.description;
    image.arch = definition.arch;
    image.path = resolved.path;
    image.available = resolved.found;
    image.downloadable = definition.downloadable;
    // Found beats downloadable: a present image is "ready" even if it could also be downloaded.
    image.status = resolved.found ? "ready" : definition.downloadable ? "download" : "unavailable";
    image.version = definition.version;
    image.icon = definition.family;
    image.route = definition.route;
    if (resolved.found) {
      image.size = human(resolved.size);
      image.size_bytes = resolved.size;
      const ExpectedDigest expected = expected_for(resolved.path);
      image.iso_version = expected.iso_version;
      image.expected_sha256 = expected.expected_sha256;
      image.sha_source = expected.sha_source;
    }
    entries.push_back(std::move(image));
  }
  return entries;
}


ordered_json catalog_json(const std::vector<CatalogImage>& entries) {
  ordered_json list = ordered_json::array();
  for (const auto& entry : entries) list.push_back(entry.to_json());
  return list;
}

std::string release_base_url(const std::optional<std::string>& configured) {
  // An empty configured base counts as unset.
  return configured && !configured->empty() ? *configured : kDefaultReleaseBase;
}

std::string release_url_at(const std::string& base_url, const CatalogDefinition& definition) {
  // For example, base B, version 1.2 and file a.img give B/1.2/a.img.
  return base_url + "/" + definition.version + "/" + definition.file;
}

}  // namespace kiln
