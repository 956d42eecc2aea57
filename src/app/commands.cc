#include "app/commands.h"

#include "catalog/catalog.h"
#include "drives/enumerate.h"

namespace kiln {

void register_commands(CommandRegistry& registry, App& app) {
  registry.add_sync("catalog", [](const Args&) -> Result<ordered_json> { return catalog_json(catalog_entries()); });
  registry.add_sync("list_drives", [&app](const Args&) -> Result<ordered_json> {
    auto drives = enumerate(app.tools);
    if (!drives) return std::move(drives).take_error();
    return drives_json(*drives);
  });
}

}  // namespace kiln
