/*
 * Resolves request paths to embedded assets and picks a content type from a path's final
 * extension, both working on string views.
 */
#include "app/assets.h"

#include <array>
#include <utility>

namespace kiln {

const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> assets, std::string_view path) {
  // Cuts the path at the first '?' or '#', so "/app.js?v=1#x" looks up "/app.js". Nothing else is
  // normalised, so case, trailing slashes and ".." must match exactly.
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty() || path == "/") path = "/index.html";
  for (const EmbeddedAsset& asset : assets) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

std::string_view mime_type(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain"},
      {".wasm", "application/wasm"},
  }};
  const auto dot = path.rfind('.');
  // A slash after the last dot means the dot belongs to a folder name, as in "/v1.2/notes". Only
  // the final extension counts, so "a.tar.xz" looks up ".xz", which the table does not list.
  if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) return "application/octet-stream";
  const std::string_view extension = path.substr(dot);
  for (const auto& [suffix, type] : kTypes) {
    if (extension == suffix) return type;
  }
  return "application/octet-stream";
}

}  // namespace kiln
