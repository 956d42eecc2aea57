#pragma once

// Fetching an approved release into the image cache: the signed manifest and
// its signature first, checked against the built-in key and the catalog
// entry, then the image, resumably, held to the manifest's size and SHA-256
// before any file takes its final name.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"
#include "catalog/definitions.h"
#include "platform/tools.h"

namespace kiln {

// A progress report: a whole percent (none while the manifest is fetched)
// and the line to show.
using DownloadReporter = std::function<void(std::optional<std::uint8_t> percent, const std::string& line)>;

struct ReleaseDownload {
  const Tools& tools;
  std::string home;      // the image cache lies under it
  std::string base_url;  // the release server's images endpoint
  DownloadReporter report;
  std::chrono::milliseconds poll_interval{700};
};

// One small file fetched to `path`.
Status curl_fetch(const Tools& tools, const std::string& url, const std::string& path);

// The whole download; on success the image, its manifest and its signature
// lie under their final names in the cache.
Status download_release(const ReleaseDownload& download, const CatalogDefinition& definition);

}  // namespace kiln
