#pragma once

#include "flash/flash_context.h"
#include "flash/flash_job.h"

namespace kiln {

// The flash thread: from the image checksum to "flash-done". Ends with
// exactly one completion (ledger line and event) on every path; what the
// flash owned (the composite image) is destroyed after it.
void run_flash(const FlashContext& context, FlashJob job);

}  // namespace kiln
