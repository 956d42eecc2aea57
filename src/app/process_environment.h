#pragma once

// What the front doors read from the process environment, once, before any
// command runs; everything below takes it as arguments.

#include <optional>
#include <string>

namespace kiln {

struct ProcessEnvironment {
  std::string home;                               // HOME, empty when unset
  std::optional<std::string> image_dir{};         // BRENLOWE_KILN_IMAGE_DIR
  std::optional<std::string> release_base_url{};  // KILNPRESS_RELEASE_BASE_URL: a mirror, or a test server
  std::string temp_dir = "/tmp";                  // TMPDIR, else /tmp
  std::optional<std::string> adoption_base_url{};  // KILNPRESS_ADOPTION_BASE_URL: a test service
  std::optional<std::string> runtime_dir{};        // XDG_RUNTIME_DIR: the session's private folder

  static ProcessEnvironment read();
};

}  // namespace kiln
