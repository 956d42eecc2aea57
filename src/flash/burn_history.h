#pragma once

// The burn ledger read back for the history view: its records newest first,
// a page at a time. The file is read from its end and only as far as the
// page needs; it is never written here. A line that is not a record (a
// half-written line, something edited by hand) is passed over and counted.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace kiln {

inline constexpr std::size_t kHistoryPageDefault = 50;
inline constexpr std::size_t kHistoryPageMost = 500;
// Longest text field a page shows; a longer one is cut and ends in "…".
inline constexpr std::size_t kHistoryFieldMost = 2048;

struct HistoryPage {
  // Each with its "id": the byte offset of its line, which never changes
  // because the ledger is only appended to.
  std::vector<ordered_json> records;
  std::uint64_t skipped = 0;            // damaged lines passed over for this page
  std::optional<std::uint64_t> before;  // where the next, older page starts; none at the ledger's start
  ordered_json to_json() const;
};

// Up to `limit` records from the lines that start before the offset
// `before` (the whole ledger without it), fewer when their lines are long:
// a page reads a few megabytes of the ledger at most. A missing ledger is an
// empty page.
Result<HistoryPage> read_burn_history(const std::string& ledger_path, std::size_t limit,
                                      std::optional<std::uint64_t> before);

// The record a ledger line holds, with its id; none for a damaged line.
std::optional<ordered_json> history_record(std::string_view line, std::uint64_t offset);

}  // namespace kiln
