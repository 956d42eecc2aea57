#pragma once

// The application's identity, fixed at build time.

namespace kiln {

inline constexpr const char* kProductName = "Brenlowe Kiln Press";
inline constexpr const char* kVersion = "1.10.0";
// Names the data folders and the secret store's service.
inline constexpr const char* kBundleId = "network.marrowick.kilnpress";

}  // namespace kiln
