#pragma once

// The `verify_stick` command: is this stick still exactly the approved
// image? The checks of a flash request (a known, available image; a
// listed, eligible drive), then, on the flash thread and under the
// machine's flash lock, a flash's read-back alone: the stick's first
// image-size bytes against the image's digest. Nothing is written, the
// stick is unmounted only for the read and not ejected, and the check ends
// with one "verify-done" and one ledger line. A refusal sends no event.

#include <string>

#include "base/result.h"
#include "catalog/catalog.h"
#include "flash/flash_context.h"

namespace kiln {

Status verify_stick(const FlashContext& context, const CatalogEnvironment& catalog, const std::string& image_id,
                    const std::string& device);

}  // namespace kiln
