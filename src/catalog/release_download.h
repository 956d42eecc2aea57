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

// What a release server may cost us before a download gives up on it.
struct DownloadLimits {
  // A manifest or its signature is a few hundred bytes; its whole fetch,
  // curl's retries included, takes at most this long.
  std::uint64_t small_file_bytes = 1 << 20;
  std::chrono::seconds small_file_time{60};
  // Any transfer slower than this for that long has stalled.
  std::uint64_t stall_bytes_per_second = 1000;
  std::chrono::seconds stall_time{30};
};

struct ReleaseDownload {
  const Tools& tools;
  std::string home;      // the image cache lies under it
  std::string base_url;  // the release server's images endpoint
  DownloadReporter report;
  std::chrono::milliseconds poll_interval{700};
  DownloadLimits limits{};
};

// One small file fetched to `path`, named `what` ("release manifest") in
// errors. One that grows past the limit is stopped and removed.
Status curl_fetch(const Tools& tools, const DownloadLimits& limits, const std::string& url, const std::string& path,
                  const std::string& what);

// The whole download; on success the image, its manifest and its signature
// lie under their final names in the cache.
Status download_release(const ReleaseDownload& download, const CatalogDefinition& definition);

}  // namespace kiln
