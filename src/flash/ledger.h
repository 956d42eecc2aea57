#pragma once

// The burn ledger: one JSON line per flash that passed its request checks,
// appended when the flash completes, never read back.

#include <mutex>
#include <optional>
#include <string>

#include "events/event_payloads.h"
#include "events/events.h"
#include "platform/tools.h"

namespace kiln {

struct LedgerCtx {
  std::string iso;
  std::string version;
  std::string device;
  std::optional<std::string> sha256;
};

// The ledger context of the flash in progress: one slot per process.
class Ledger {
 public:
  explicit Ledger(std::string path) : path_(std::move(path)) {}

  void open(const std::string& iso, const std::string& version, const std::string& device);
  void set_sha(const std::string& digest);
  // Takes the context, leaving the slot empty, and appends its line. The slot
  // stays locked until the line is complete.
  void append_completion(const FlashDone& done, const Tools& tools);

 private:
  const std::string path_;
  std::mutex mutex_;
  std::optional<LedgerCtx> slot_;
};

// home + "/Library/Application Support/network.marrowick.kilnpress/burn-ledger.jsonl".
std::string ledger_path(const std::string& home);

// The compact line, keys in alphabetical order, without its line feed.
std::string ledger_line(const LedgerCtx& ctx, const FlashDone& done, const std::string& time);

// Completes a flash: the ledger line, then "flash-done".
void flash_done(Ledger& ledger, const Tools& tools, EventSink& events, const FlashDone& done);

}  // namespace kiln
