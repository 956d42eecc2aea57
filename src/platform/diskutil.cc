/*
 * Builds each disk-utility verb as a fixed argument vector and runs it. Reporting verbs return the
 * exit status and the decoded standard output. Acting verbs discard their outcome, except
 * mount_disk, which keeps the last line of standard error.
 */
#include "platform/diskutil.h"

#include <utility>

#include "base/text.h"

namespace kiln {

std::optional<std::string> DiskUtilReport::value(std::string_view key) const {
  for (const auto line : lines(text)) {
    const std::string_view trimmed = trim(line);
    // Only the start of a trimmed line can match, so the key "Name:" never matches "Volume Name:".
    // The key should carry its colon, or a longer label sharing the prefix would also match.
    if (trimmed.starts_with(key)) return std::string(trim(trimmed.substr(key.size())));
  }
  return std::nullopt;
}

Result<DiskUtilReport> DiskUtil::list_physical() const { return report({"list", "physical"}); }
Result<DiskUtilReport> DiskUtil::list(const std::string& disk) const { return report({"list", disk}); }
Result<DiskUtilReport> DiskUtil::info(const std::string& device) const { return report({"info", device}); }

std::optional<std::string> DiskUtil::mount_disk(const std::string& disk) const {
  ProcessOptions options;
  options.out = Output::kDiscard;
  options.err = Output::kCapture;
  auto done = run({program_, "mountDisk", disk}, options);
  // None both when the program could not start and when it succeeded.
  if (!done || done->status.success()) return std::nullopt;
  std::optional<std::string> last;
  const std::string said = lossy_utf8(done->err);
  // Each non-blank line overwrites `last`, so the final one wins, trimmed.
  for (const auto line : lines(said)) {
    if (!trim(line).empty()) last = std::string(trim(line));
  }
  return last;
}
void DiskUtil::mount(const std::string& partition) const { act({"mount", partition}); }
void DiskUtil::unmount(const std::string& partition) const { act({"unmount", partition}); }
void DiskUtil::unmount_disk_force(const std::string& disk) const { act({"unmountDisk", "force", disk}); }
void DiskUtil::eject(const std::string& disk) const { act({"eject", disk}); }

Result<DiskUtilReport> DiskUtil::report(std::vector<std::string> args) const {
  args.insert(args.begin(), program_);
  auto done = run(args);  // standard output captured, standard error discarded
  // Only a failure to start is an error. A non-zero exit still yields a report whose success() is
  // false.
  if (!done) return std::move(done).take_error();
  return DiskUtilReport{done->status, lossy_utf8(done->out)};
}

void DiskUtil::act(std::vector<std::string> args) const {
  args.insert(args.begin(), program_);
  ProcessOptions options;
  options.out = Output::kDiscard;
  (void)run(args, options);
}

}  // namespace kiln
