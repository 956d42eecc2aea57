#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "catalog/catalog.h"
#include "flash/flash_context.h"
#include "platform/secret_store.h"
#include "settings/prefs.h"

namespace kiln {

// The `flash_image` command: every check before anything touches the disk,
// then the flash thread is started and the command returns. A refusal sends
// no event and writes nothing.
// `secrets` fill in the install settings of the settings route.
Status flash_image(const FlashContext& context, const CatalogEnvironment& catalog, SecretStore& secrets,
                   const std::string& image_id, const std::string& device, const std::optional<FlashConfig>& config);

}  // namespace kiln
