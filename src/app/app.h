#pragma once

// What every command needs from the running program, passed explicitly.

#include "events/events.h"
#include "flash/flash_job.h"
#include "flash/flash_state.h"
#include "platform/secret_store.h"
#include "platform/tools.h"

namespace kiln {

struct App {
  App(Tools tools, EventSink& events, SecretStore& secrets)
      : tools(std::move(tools)), events(events), secrets(secrets) {}

  Tools tools;
  EventSink& events;
  SecretStore& secrets;
  RouteSteps routes;
  // Last, so it is destroyed first: it waits for a running flash, which uses
  // everything above.
  FlashState flash;
};

}  // namespace kiln
