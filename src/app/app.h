#pragma once

// What every command needs from the running program, passed explicitly. The
// commands hand its parts (never the whole) to the code below.

#include "app/process_environment.h"
#include "catalog/catalog.h"
#include "events/events.h"
#include "flash/flash_context.h"
#include "flash/flash_job.h"
#include "flash/flash_state.h"
#include "platform/secret_store.h"
#include "platform/tools.h"

namespace kiln {

struct App {
  App(Tools tools, EventSink& events, SecretStore& secrets, const ProcessEnvironment& environment)
      : tools(std::move(tools)),
        events(events),
        secrets(secrets),
        home(environment.home),
        catalog{environment.home, environment.image_dir, &shared_volume_probe()},
        flash(environment.home) {}

  FlashContext flash_context() { return FlashContext{tools, events, flash, routes, timing}; }

  Tools tools;
  EventSink& events;
  SecretStore& secrets;
  std::string home;
  CatalogEnvironment catalog;
  RouteSteps routes;
  PollTiming timing;
  // Last, so it is destroyed first: it waits for a running flash, which uses
  // everything above.
  FlashState flash;
};

}  // namespace kiln
