#pragma once

// The page's files, compiled into the program and served to the web view.

#include <cstddef>
#include <span>
#include <string_view>

namespace kiln {

struct EmbeddedAsset {
  std::string_view path;  // "/index.html", "/assets/index-1a2b.js", …
  const unsigned char* bytes;
  std::size_t size;
};

// The asset table generated from the page build; defined only in the program.
std::span<const EmbeddedAsset> embedded_assets();

// "/" stands for "/index.html"; a query or fragment is not part of the path.
const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> assets, std::string_view path);

// By file extension; module scripts run only as text/javascript.
std::string_view mime_type(std::string_view path);

}  // namespace kiln
