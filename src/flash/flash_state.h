#pragma once

// What the flashes of one process share.

#include <atomic>

#include "flash/ledger.h"
#include "flash/scratch_files.h"

namespace kiln {

struct FlashState {
  Ledger ledger;
  // One flash at a time: they share the scratch files and the ledger slot.
  std::atomic<bool> running{false};
  ScratchFiles files = ScratchFiles::in("/tmp");
};

}  // namespace kiln
