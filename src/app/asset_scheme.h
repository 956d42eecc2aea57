#pragma once

// Serves the embedded page to WebKit through a URI scheme of our own, so the
// page needs neither files on disk nor a network server.

#include <span>

#include <webkit2/webkit2.h>

#include "app/assets.h"

namespace kiln {

inline constexpr const char* kAppScheme = "kiln";
inline constexpr const char* kAppOrigin = "kiln://app";
inline constexpr const char* kAppHome = "kiln://app/index.html";

// Registers the scheme on `context`; `assets` must live as long as the
// context. An unknown path answers 404.
void serve_assets(WebKitWebContext* context, std::span<const EmbeddedAsset> assets);

}  // namespace kiln
