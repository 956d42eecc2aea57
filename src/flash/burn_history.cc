#include "flash/burn_history.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.h"

namespace kiln {
namespace {

constexpr std::size_t kBlock = 64 << 10;
constexpr std::size_t kLongestLine = 1 << 20;  // longer is damage, not a record
// A page ends once its lines add up to this much of the ledger, however few
// records they held, so that a ledger of huge lines is read a little at a
// time rather than hundreds of megabytes for one page.
constexpr std::uint64_t kPageLedgerBytes = 4 << 20;

// The lines of a file from a given end backwards, each with its offset.
class LinesBackwards {
 public:
  LinesBackwards(int fd, std::uint64_t end) : fd_(fd), start_(end) {}

  struct Line {
    std::string text;
    std::uint64_t offset = 0;
    bool too_long = false;
  };

  // The line before the last one given, or none at the start of the file.
  Result<std::optional<Line>> previous() {
    // The line feed that ends this line is not part of it.
    if (!pending_.empty() && pending_.back() == '\n') pending_.pop_back();
    bool too_long = false;
    while (true) {
      const auto cut = pending_.rfind('\n');
      if (cut != std::string::npos) {
        Line line{pending_.substr(cut + 1), start_ + cut + 1, too_long};
        pending_.resize(cut + 1);
        return std::optional<Line>(std::move(line));
      }
      if (start_ == 0) {
        if (pending_.empty() && !too_long) return std::optional<Line>();
        Line line{std::move(pending_), 0, too_long};
        pending_.clear();
        return std::optional<Line>(std::move(line));
      }
      if (pending_.size() > kLongestLine) {
        pending_.clear();
        too_long = true;
      }
      const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, start_));
      std::string block(size, '\0');
      const ssize_t got = ::pread(fd_, block.data(), size, static_cast<off_t>(start_ - size));
      if (got != static_cast<ssize_t>(size)) return fail(got < 0 ? errno_text(errno) : "the ledger changed while read");
      start_ -= size;
      pending_.insert(0, block);
    }
  }

  // Every line before the next one `previous` gives starts before this.
  std::uint64_t position() const { return start_ + pending_.size(); }

 private:
  int fd_;
  std::uint64_t start_;  // where `pending_` begins in the file
  std::string pending_;  // read, and not yet given as lines
};

bool string_at(const ordered_json& record, const char* key) {
  const auto found = record.find(key);
  return found != record.end() && found->is_string();
}

// A text field as the page shows it: whole, or cut at a character boundary
// with "…" when longer than any real record's field.
ordered_json shown(const ordered_json& field) {
  if (!field.is_string()) return field;
  const std::string& text = field.get_ref<const std::string&>();
  if (text.size() <= kHistoryFieldMost) return field;
  std::size_t cut = kHistoryFieldMost - std::string_view("…").size();
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut) + "…";
}

}  // namespace

std::optional<ordered_json> history_record(std::string_view line, std::uint64_t offset) {
  const ordered_json parsed = ordered_json::parse(line, nullptr, false);
  if (!parsed.is_object()) return std::nullopt;
  for (const char* key : {"device", "iso", "message", "result", "time", "version"}) {
    if (!string_at(parsed, key)) return std::nullopt;
  }
  const auto digest = parsed.find("sha256");
  if (digest == parsed.end() || !(digest->is_string() || digest->is_null())) return std::nullopt;
  return ordered_json{{"id", offset},
                      {"time", shown(parsed["time"])},
                      {"iso", shown(parsed["iso"])},
                      {"version", shown(parsed["version"])},
                      {"device", shown(parsed["device"])},
                      {"result", shown(parsed["result"])},
                      {"sha256", shown(*digest)},
                      {"message", shown(parsed["message"])}};
}

Result<HistoryPage> read_burn_history(const std::string& ledger_path, std::size_t limit,
                                      std::optional<std::uint64_t> before) {
  if (limit == 0 || limit > kHistoryPageMost) {
    return fail("burn_history: limit must be from 1 to " + std::to_string(kHistoryPageMost));
  }
  HistoryPage page;
  const int fd = ::open(ledger_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return page;
    return fail("could not read the burn ledger " + ledger_path + ": " + errno_text(errno));
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return fail("the burn ledger " + ledger_path + " is not a regular file");
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  const std::uint64_t end = before ? std::min(*before, size) : size;
  LinesBackwards lines(fd, end);
  while (page.records.size() < limit && end - lines.position() < kPageLedgerBytes) {
    auto line = lines.previous();
    if (!line) {
      ::close(fd);
      return fail("could not read the burn ledger " + ledger_path + ": " + line.error());
    }
    if (!*line) break;
    if ((*line)->text.find_first_not_of(" \t\r") == std::string::npos && !(*line)->too_long) continue;
    auto record = (*line)->too_long ? std::nullopt : history_record((*line)->text, (*line)->offset);
    if (record) {
      page.records.push_back(std::move(*record));
    } else {
      ++page.skipped;
    }
  }
  ::close(fd);
  if (lines.position() > 0) page.before = lines.position();
  return page;
}

ordered_json HistoryPage::to_json() const {
  ordered_json list = ordered_json::array();
  for (const auto& record : records) list.push_back(record);
  return ordered_json{
      {"records", list}, {"skipped", skipped}, {"before", before ? ordered_json(*before) : ordered_json()}};
}

}  // namespace kiln
