#pragma once

// The burn ledger: one JSON line per flash that passed its request checks,
// and per check of a stick, appended when it completes. Only the history
// view reads it back.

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
  // Takes the context, leaving the slot empty, and appends its line with
  // `result`. The slot stays locked until the line is complete.
  void append_completion(const std::string& result, const std::string& message, const Tools& tools);

 private:
  const std::string path_;
  std::mutex mutex_;
  std::optional<LedgerCtx> slot_;
};

// home + "/Library/Application Support/network.marrowick.kilnpress/burn-ledger.jsonl".
std::string ledger_path(const std::string& home);

// The compact line, keys in alphabetical order, without its line feed.
// `result`: "success" or "failed" for a flash, "verified" or
// "verify-failed" for a check of a stick.
std::string ledger_line(const LedgerCtx& ctx, const std::string& result, const std::string& message,
                        const std::string& time);

// Completes a flash: the ledger line, then "flash-done".
void flash_done(Ledger& ledger, const Tools& tools, EventSink& events, const FlashDone& done);

// Completes a check of a stick: the ledger line, then "verify-done".
void verify_done(Ledger& ledger, const Tools& tools, EventSink& events, const VerifyDone& done);

}  // namespace kiln
