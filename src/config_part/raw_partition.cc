/*
 * Reads or zeros a whole partition by running tools.authopen with an exact byte count. It reports
 * the helper's own stderr when the helper fails. holds_a_piece_of then checks the read-back bytes
 * for any 16-byte window of a document.
 */
#include "config_part/raw_partition.h"

#include <unordered_set>

#include "base/text.h"
#include "platform/process.h"

namespace kiln {
namespace {

constexpr std::size_t kPiece = 16;

// The helper's own words, when it said any.
std::string reason(const Completed& done) {
  const std::string said(trim(lossy_utf8(done.err)));
  return said.empty() ? done.status.describe() : said;
}

std::string raw_name(const std::string& partition) {
  // "/dev/disk" is 9 characters, so "/dev/disk4s3" becomes "/dev/rdisk4s3". Other names pass
  // through. Only reads use this; zeroing uses the name as given.
  return partition.starts_with("/dev/disk") ? "/dev/rdisk" + partition.substr(9) : partition;
}

}  // namespace

Result<std::string> read_raw_partition(const Tools& tools, const std::string& partition, std::uint64_t size) {
  ProcessOptions options;
  options.err = Output::kCapture;
  // The output limit is one byte above the expected size, so the size check below can tell too
  // much output from exactly enough.
  options.output_limit = size + 1;
  auto done = run({tools.authopen, "--expected-bytes", std::to_string(size), raw_name(partition)}, options);
  if (!done) return fail("could not read " + partition + ": " + done.error());
  if (!done->status.success()) return fail("could not read " + partition + ": " + reason(*done));
  if (done->out.size() != size) {
    return fail("could not read " + partition + ": got " + std::to_string(done->out.size()) + " of " +
                std::to_string(size) + " bytes");
  }
  return std::move(done->out);
}

Status zero_raw_partition(const Tools& tools, const std::string& partition, std::uint64_t size) {
  ProcessOptions options;
  options.err = Output::kCapture;
  options.input = std::string(size, '\0');
  auto done = run({tools.authopen, "-w", "--expected-bytes", std::to_string(size), partition}, options);
  if (!done) return fail("could not overwrite " + partition + ": " + done.error());
  if (!done->status.success()) return fail("could not overwrite " + partition + ": " + reason(*done));
  return {};
}

// Documents of 16 bytes or less are searched whole. Longer ones are checked window by window.
// Every 16-byte window of the document goes into a set of hashes and a set of the windows
// themselves. A polynomial hash, wrapping modulo 2^64, then slides over `bytes`. A hash hit is
// confirmed by comparing the actual window, so collisions give no false answer.
bool holds_a_piece_of(std::string_view bytes, std::string_view document) {
  if (document.empty()) return false;
  if (document.size() <= kPiece) return bytes.find(document) != std::string_view::npos;
  // Rolling hashes of every piece, so 64 MiB is searched in one pass.
  constexpr std::uint64_t kBase = 1099511628211ull;
  std::uint64_t top = 1;
  // top is kBase^15, the weight of a window's first byte, removed when the window slides on.
  for (std::size_t i = 1; i < kPiece; ++i) top *= kBase;
  const auto hash_of = [](std::string_view piece) {
    std::uint64_t hash = 0;
    for (const unsigned char c : piece) hash = hash * kBase + c;
    return hash;
  };
  std::unordered_set<std::uint64_t> hashes;
  std::unordered_set<std::string_view> pieces;
  for (std::size_t at = 0; at + kPiece <= document.size(); ++at) {
    hashes.insert(hash_of(document.substr(at, kPiece)));
    pieces.insert(document.substr(at, kPiece));
  }
  // A short `bytes` cannot hold a 16-byte window, and substr below would need one.
  if (bytes.size() < kPiece) return false;
  std::uint64_t hash = hash_of(bytes.substr(0, kPiece));
  for (std::size_t at = 0;; ++at) {
    if (hashes.contains(hash) && pieces.contains(bytes.substr(at, kPiece))) return true;
    // The window at `at` ends at at + 16; once that reaches the end, the last window has been
    // checked.
    if (at + kPiece >= bytes.size()) return false;
    hash = (hash - top * static_cast<unsigned char>(bytes[at])) * kBase + static_cast<unsigned char>(bytes[at + kPiece]);
  }
}

}  // namespace kiln
