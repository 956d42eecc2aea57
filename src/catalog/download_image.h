#pragma once

// The download_image command: a release download on a thread of its own,
// told to the page as "download-progress" events and one "download-done".

#include <chrono>
#include <string>

#include "base/background_threads.h"
#include "base/result.h"
#include "events/events.h"
#include "platform/tools.h"

namespace kiln {

// Lent by the front door; all of it outlives the download threads, which
// `threads` joins.
struct DownloadContext {
  const Tools& tools;
  EventSink& events;
  BackgroundThreads& threads;
  std::string home;
  std::string base_url;
  std::chrono::milliseconds poll_interval{700};
};

// Fails at once only for an id not in the catalog; otherwise the outcome
// arrives as the done event.
Status download_image(const DownloadContext& context, const std::string& image_id);

}  // namespace kiln
