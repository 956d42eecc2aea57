/*
 * Checks content types by extension, including paths with no extension, a dotted folder and an
 * unlisted final extension. Then checks lookup by exact path: "/" and "" both mean the index page,
 * a query or fragment is ignored, and anything else must match byte for byte.
 */
#include "app/assets.h"

#include <gtest/gtest.h>

namespace kiln {
namespace {

TEST(Assets, MimeTypeByExtension) {
  const struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-D4x.js", "text/javascript"},
      {"/assets/index-D4x.css", "text/css"},
      {"/os-icons/brenlowe-os-pell.svg", "image/svg+xml"},
      {"/logo.png", "image/png"},
      {"/font.woff2", "font/woff2"},
      {"/README", "application/octet-stream"},
      {"/v1.2/notes", "application/octet-stream"},  // a dot in a folder name is no extension
      {"/archive.tar.xz", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(mime_type(c.path), c.type) << c.path;
}

TEST(Assets, FindsByExactPath) {
  static const unsigned char kIndex[] = "<!doctype html>";
  static const unsigned char kScript[] = "export {}";
  // Each size drops the terminating NUL that sizeof counts.
  const EmbeddedAsset assets[] = {
      {"/index.html", kIndex, sizeof kIndex - 1},
      {"/assets/app.js", kScript, sizeof kScript - 1},
  };
  const struct {
    const char* request;
    const unsigned char* found;
  } cases[] = {
      {"/index.html", kIndex},
      {"/", kIndex},
      {"", kIndex},
      {"/assets/app.js?v=2", kScript},
      {"/assets/app.js#top", kScript},
      {"/assets/App.js", nullptr},
      {"/assets/", nullptr},
      {"/index.html/", nullptr},
      {"/../index.html", nullptr},
  };
  for (const auto& c : cases) {
    const EmbeddedAsset* asset = find_asset(assets, c.request);
    // Results are compared by their bytes pointer, which tells the two assets apart and is null
    // when nothing matched.
    EXPECT_EQ(asset ? asset->bytes : nullptr, c.found) << c.request;
  }
}

}  // namespace
}  // namespace kiln
