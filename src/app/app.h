#pragma once

// What every command needs from the running program, passed explicitly.

#include "app/events.h"
#include "platform/secret_store.h"
#include "platform/tools.h"

namespace kiln {

struct App {
  Tools tools;
  EventSink& events;
  SecretStore& secrets;
};

}  // namespace kiln
