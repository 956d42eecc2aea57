#pragma once

// What the flashes of one process share, and the one flash thread.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "flash/ledger.h"
#include "flash/scratch_files.h"

namespace kiln {

class FlashState {
 public:
  FlashState() = default;
  FlashState(const FlashState&) = delete;
  FlashState& operator=(const FlashState&) = delete;
  // Waits for a flash still running: its thread uses what the owner of this
  // state lends it (tools, events), which must outlive it.
  ~FlashState();

  Ledger ledger;
  ScratchFiles files = ScratchFiles::in("/tmp");

  bool busy();
  // Runs `flash` on a thread of its own unless a flash is running already.
  // The slot is free again only once `flash` has returned, with everything it
  // owned destroyed.
  bool start(std::function<void()> flash);
  void wait_until_idle();

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  bool running_ = false;
  std::thread thread_;  // the running flash, or the last one
};

}  // namespace kiln
