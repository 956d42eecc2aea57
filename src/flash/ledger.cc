#include "flash/ledger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/files.h"
#include "base/identity.h"
#include "base/json.h"
#include "base/text.h"
#include "platform/process.h"

namespace kiln {
namespace {

// UTC with whole seconds and a "Z"; empty when the time cannot be had.
std::string completion_time(const Tools& tools) {
  auto dated = run({tools.date, "-u", "+%Y-%m-%dT%H:%M:%SZ"});
  if (!dated) return "";
  return std::string(trim(lossy_utf8(dated->out)));
}

// Failures are not reported. A symlink at the path is never followed, so the
// line cannot land in whatever file it points at; anything but a regular file
// (a FIFO would block the open, and the completion with it) is left alone.
void append_line(const std::string& path, const std::string& line) {
  std::error_code ignored;
  std::filesystem::create_directories(parent_of(path), ignored);
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return;
  struct stat before {};
  if (::fstat(fd, &before) == 0 && S_ISREG(before.st_mode)) {
    const std::string text = line + "\n";
    // One write keeps the line whole for O_APPEND. A short one (a full disk)
    // is cut off again, so that no half line is left for the next to join.
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written != static_cast<ssize_t>(text.size())) {
      [[maybe_unused]] const int cut = ::ftruncate(fd, before.st_size);
    }
  }
  ::close(fd);
}

}  // namespace

void Ledger::open(const std::string& iso, const std::string& version, const std::string& device) {
  std::lock_guard lock(mutex_);
  slot_ = LedgerCtx{iso, version, device, std::nullopt};
}

void Ledger::set_sha(const std::string& digest) {
  std::lock_guard lock(mutex_);
  if (slot_) slot_->sha256 = digest;
}

void Ledger::append_completion(const std::string& result, const std::string& message, const Tools& tools) {
  std::lock_guard lock(mutex_);
  const std::optional<LedgerCtx> ctx = std::exchange(slot_, std::nullopt);
  if (!ctx) return;
  append_line(path_, ledger_line(*ctx, result, message, completion_time(tools)));
}

std::string ledger_path(const std::string& home) {
  return join_path(home, std::string("Library/Application Support/") + kBundleId + "/burn-ledger.jsonl");
}

std::string ledger_line(const LedgerCtx& ctx, const std::string& result, const std::string& message,
                        const std::string& time) {
  return compact(ordered_json{{"device", ctx.device},
                              {"iso", ctx.iso},
                              {"message", message},
                              {"result", result},
                              {"sha256", ctx.sha256 ? ordered_json(*ctx.sha256) : ordered_json()},
                              {"time", time},
                              {"version", ctx.version}});
}

void flash_done(Ledger& ledger, const Tools& tools, EventSink& events, const FlashDone& done) {
  ledger.append_completion(done.success ? "success" : "failed", done.message, tools);
  emit(events, done);
}

void verify_done(Ledger& ledger, const Tools& tools, EventSink& events, const VerifyDone& done) {
  ledger.append_completion(done.success ? "verified" : "verify-failed", done.message, tools);
  emit(events, done);
}

}  // namespace kiln
