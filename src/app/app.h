#pragma once

// What every command needs from the running program, passed explicitly. The
// commands hand its parts (never the whole) to the code below.

#include "app/process_environment.h"
#include "base/background_threads.h"
#include "catalog/catalog.h"
#include "catalog/download_image.h"
#include "config_part/composite.h"
#include "events/events.h"
#include "flash/flash_context.h"
#include "flash/flash_job.h"
#include "flash/flash_state.h"
#include "platform/secret_store.h"
#include "platform/tools.h"

namespace kiln {

// The steps this build adds to a plain flash for the routes that need them.
inline RouteSteps route_steps(const Tools& tools, const std::string& temp_dir) {
  RouteSteps steps;
  steps.prepare_composite = [&tools, temp_dir](const std::string& image_path,
                                               const std::string& document) -> Result<PreparedComposite> {
    auto prepared = prepare_composite(tools, temp_dir, image_path, document);
    if (!prepared) return std::move(prepared).take_error();
    return PreparedComposite{prepared->path, prepared->guard, prepared->summary};
  };
  return steps;
}

struct App {
  App(Tools tools, EventSink& events, SecretStore& secrets, const ProcessEnvironment& environment)
      : tools(std::move(tools)),
        events(events),
        secrets(secrets),
        home(environment.home),
        temp_dir(environment.temp_dir),
        catalog{environment.home, environment.image_dir, &shared_volume_probe()},
        release_base(release_base_url(environment.release_base_url)),
        routes(route_steps(this->tools, environment.temp_dir)),
        flash(environment.home) {}

  FlashContext flash_context() { return FlashContext{tools, events, flash, routes, timing}; }
  DownloadContext download_context() {
    return DownloadContext{tools, events, downloads, home, release_base, timing.interval};
  }

  Tools tools;
  EventSink& events;
  SecretStore& secrets;
  std::string home;
  std::string temp_dir;
  CatalogEnvironment catalog;
  std::string release_base;
  RouteSteps routes;
  PollTiming timing;
  // Destroyed before everything above, which the downloads use: it waits
  // for them.
  BackgroundThreads downloads;
  // Last, so it is destroyed first: it waits for a running flash, which uses
  // everything above.
  FlashState flash;
};

}  // namespace kiln
