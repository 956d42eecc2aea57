#pragma once

// Proving the stick holds the image: the source digest (hashed while the
// write runs) against a digest of exactly the written bytes read back from
// the raw device through the authorisation helper.

#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <string>

#include "events/events.h"
#include "base/result.h"
#include "flash/metered_pipeline.h"
#include "flash/scratch_files.h"
#include "platform/tools.h"

namespace kiln {

// SHA-256 of the bytes that will be written: the file, or for ".xz" its
// expanded stream.
Result<std::string> source_sha256(const std::string& path, const Tools& tools);

struct ReadbackRequest {
  std::string path;    // the image actually written
  std::string device;  // whole disk as listed, e.g. /dev/disk4
  std::uint64_t size = 0;
  std::optional<std::string> meter;  // pv
  std::function<bool()> stop_requested;  // asked while reading; true stops the reader
};

// The source digest arrives through `source_hash` when a hashing thread was
// started, else it is computed here.
Status verify_readback(const ReadbackRequest& request, const ScratchFiles& files, const Tools& tools,
                       EventSink& events, const PollTiming& timing,
                       std::optional<std::future<Result<std::string>>> source_hash);

// "/dev/disk4" → "/dev/rdisk4".
std::string raw_device_of(const std::string& device);

// The SHA-256 of zero bytes: what a read that got nothing hashes to.
inline constexpr const char* kEmptySha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

}  // namespace kiln
