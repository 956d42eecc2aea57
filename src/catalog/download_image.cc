/*
 * Starts a release download for a catalog id on a background thread, and reports its progress and
 * its end as events.
 */
#include "catalog/download_image.h"

#include "catalog/definitions.h"
#include "catalog/release_download.h"
#include "events/event_payloads.h"

namespace kiln {

Status download_image(const DownloadContext& context, const std::string& image_id) {
  auto definition = definition_by_id(image_id);
  if (!definition) return fail("unknown image: " + image_id);
  // The context is copied into the thread, but its references still point at the front door's
  // objects. The definition is moved in, so it outlives this call.
  context.threads.start([context, definition = std::move(*definition)] {
    EventSink& events = context.events;
    const ReleaseDownload download{
        .tools = context.tools,
        .home = context.home,
        .base_url = context.base_url,
        .report =
            [&](std::optional<std::uint8_t> percent, const std::string& line) {
              // Each report from download_release becomes a progress event tagged with the image
              // id.
              emit(events, DownloadProgress{definition.id, percent, line});
            },
        .poll_interval = context.poll_interval,
    };
    const Status downloaded = download_release(download, definition);
    emit(events, DownloadDone{definition.id, downloaded.ok(),
                              downloaded ? definition.title + " is ready to flash." : downloaded.error()});
  });
  // Success here means only that the thread was started; the download's own result arrives as
  // DownloadDone.
  return {};
}

}  // namespace kiln
