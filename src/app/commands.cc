#include "app/commands.h"

#include "catalog/catalog.h"

namespace kiln {

void register_commands(CommandRegistry& registry, App& /*app*/) {
  registry.add_sync("catalog", [](const Args&) -> Result<ordered_json> { return catalog_json(catalog_entries()); });
}

}  // namespace kiln
