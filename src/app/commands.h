#pragma once

#include "app/app.h"
#include "app/command_registry.h"

namespace kiln {

// The program's command surface, registered once per front door.
void register_commands(CommandRegistry& registry, App& app);

}  // namespace kiln
