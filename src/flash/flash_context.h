#pragma once

// What a flash uses, lent by the front door that accepted it. All of it
// outlives the flash: the state waits for the flash's thread before it goes.

#include "events/events.h"
#include "flash/flash_job.h"
#include "flash/flash_state.h"
#include "flash/metered_pipeline.h"
#include "platform/tools.h"

namespace kiln {

struct FlashContext {
  const Tools& tools;
  EventSink& events;
  FlashState& state;
  const RouteSteps& routes;
  PollTiming timing;
};

}  // namespace kiln
