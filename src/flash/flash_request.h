#pragma once

#include <optional>
#include <string>

#include "app/app.h"
#include "base/result.h"
#include "settings/prefs.h"

namespace kiln {

// The `flash_image` command: every check before anything touches the disk,
// then the flash thread is started and the command returns. A refusal sends
// no event and writes nothing.
Status flash_image(App& app, const std::string& image_id, const std::string& device,
                   const std::optional<FlashConfig>& config);

}  // namespace kiln
