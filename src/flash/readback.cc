/*
 * Checks a flashed stick against its image. The source digest comes from a hashing thread's future
 * or from hashing the file here. The raw device is then read through the authorisation helper for
 * exactly the image's size, metered by pv when one is given, into a digest stage, and the two
 * digests are compared. The scratch files for the digest, the helper's messages and the meter must
 * already be claimed and are only emptied here. The outcome is told apart by the read-back digest
 * and the helper's last error line.
 */
#include "flash/readback.h"

#include <sys/statvfs.h>

#include "events/event_payloads.h"
#include "base/files.h"
#include "base/text.h"
#include "catalog/image_tools.h"
#include "flash/write_progress.h"
#include "platform/diskutil.h"
#include "platform/process.h"
#include "platform/shell_quote.h"

namespace kiln {
namespace {

void status_line(EventSink& events, const std::string& line) { emit(events, Progress{std::nullopt, line}); }

std::string mismatch_message(const std::string& expected, const std::string& actual, const ReadbackRequest& request) {
  return "Verify FAILED — the stick does not match the image. Re-flash; if it fails again, try another stick.\n"
         "\n"
         "DETAILS\n"
         "expected sha256: " + expected + "\n"
         "read-back sha256: " + actual + "\n"
         "bytes compared: " + std::to_string(request.size) + "\n"
         "image: " + request.path + "\n"
         "device: " + raw_device_of(request.device) + "\n"
         "first mismatch offset: not computed";
}

std::string unstored_message(const std::string& path) {
  struct statvfs space;
  // A full disk is reported only when statvfs on the file's folder succeeds and shows no blocks
  // available to this user; any other cause gets the plain message.
  const bool full = ::statvfs(parent_of(path).c_str(), &space) == 0 && space.f_bavail == 0;
  return "Verify could not store the read-back result in " + path +
         (full ? ": No space left on device. Free some space there, then flash again." : ". Flash again.");
}

// The hashing thread's answer; a thread that ended abnormally is its own failure.
Result<std::string> awaited(std::future<Result<std::string>>& source_hash) {
  // get() rethrows whatever the thread threw, and a broken promise throws as well; both become
  // this one failure.
  try {
    return source_hash.get();
  } catch (...) {
    return fail("verify: hashing thread crashed");
  }
}

}  // namespace

std::string raw_device_of(const std::string& device) {
  std::string raw = device;
  // Only the first "/dev/disk" is replaced, which is nine characters, and a path without it comes
  // back unchanged.
  if (const auto at = raw.find("/dev/disk"); at != std::string::npos) raw.replace(at, 9, "/dev/rdisk");
  return raw;
}

Result<std::string> source_sha256(const std::string& path, const Tools& tools) {
  // A compressed image is hashed as the stream the stick receives.
  std::vector<std::string> argv{tools.shasum, "-a", "256", path};
  std::string cannot_start = "verify: could not hash image: ";
  if (path.ends_with(".xz")) {
    const auto xz = xz_path(tools);
    if (!xz) return fail("xz is required to verify compressed ARM images");
    // pipefail makes a failing xz fail the whole pipeline, even when shasum exits 0 on the partial
    // stream it got.
    argv = {tools.sh, "-c",
            "set -o pipefail; " + shell_quote(*xz) + " -dc " + shell_quote(path) + " | " + shell_quote(tools.shasum) +
                " -a 256"};
    cannot_start = "verify: could not hash expanded image: ";
  }
  auto hashed = run(argv);
  if (!hashed) return fail(cannot_start + hashed.error());
  if (!hashed->status.success()) return fail("verify: could not hash source image");
  const std::string digest = shasum_digest(lossy_utf8(hashed->out));
  // A SHA-256 digest is 64 hex characters, so any other length means shasum's output was not
  // understood.
  if (digest.size() != 64) return fail("verify: source image hash was invalid");
  return digest;
}

Status verify_readback(const ReadbackRequest& request, const ScratchFiles& files, const Tools& tools,
                       EventSink& events, const PollTiming& timing,
                       std::optional<std::future<Result<std::string>>> source_hash) {
  if (request.size == 0) return fail("verify: image size unknown");
  status_line(events, request.path.ends_with(".xz") ? "Verifying — hashing expanded source image…"
                                                    : "Verifying — hashing source image…");
  emit(events, PhaseEvent{"verify", 2, 2, std::nullopt});

  // The future is consumed here; without one, the source is hashed now, before the stick is
  // touched.
  auto source = source_hash ? awaited(*source_hash) : source_sha256(request.path, tools);
  if (!source) return std::move(source).take_error();

  status_line(events, "Authorize the verify read (password / Touch ID)…");
  const DiskUtil diskutil(tools);
  // The disk is unmounted before the raw read, and the pipeline's poll repeats this while the
  // reader runs.
  diskutil.unmount_disk_force(request.device);
  const std::string raw_device = raw_device_of(request.device);
  // Claimed by the flash before anything was written; only emptied here.
  for (const auto& path : {files.rbhash, files.pv, files.err}) {
    if (auto emptied = empty_scratch_file(path); !emptied) return fail("verify: " + emptied.error());
  }

  const std::string size = std::to_string(request.size);
  // pv's stderr goes to the meter file, because pv -n writes its percentages there; with no pv,
  // the data passes straight from head to the digest stage.
  const std::string meter =
      request.meter ? "| " + shell_quote(*request.meter) + " -n -s " + shell_quote(size) + " 2>" + shell_quote(files.pv) + " "
                    : "";
  // The reader reads exactly the image's size and says how much it got if
  // the stick ends or fails first.
  const std::string to_errors = " 2>>" + shell_quote(files.err);
  const std::string script = shell_quote(tools.authopen) + " --expected-bytes " + shell_quote(size) + " " +
                             shell_quote(raw_device) + to_errors + " | " + shell_quote(tools.head) + " -c " +
                             shell_quote(size) + to_errors + " " + meter + "| " + shell_quote(tools.shasum) +
                             " -a 256 > " + shell_quote(files.rbhash) + to_errors;
  MeteredPipeline pipeline;
  pipeline.name = "reader";
  pipeline.script = script;
  if (request.meter) pipeline.meter_file = files.pv;
  // Capturing diskutil and request by reference holds because run_metered returns before either
  // leaves scope.
  pipeline.keep_unmounted = [&diskutil, &request] { diskutil.unmount_disk_force(request.device); };
  pipeline.stop_requested = request.stop_requested;
  const auto started = timing.now();
  pipeline.on_poll = [&](std::optional<std::uint8_t> percent) {
    if (!percent) return;
    emit(events, Progress{std::min<std::uint8_t>(*percent, 100), "Verifying… " + std::to_string(*percent) + "%"});
    // The bar is capped at 100 while the text shows the raw reading, and an estimate is sent only
    // from 1% on. For example, 30 s elapsed at 25% gives an estimate of 90 s.
    if (*percent != 0) {
      const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(timing.now() - started).count();
      emit(events, PhaseEvent{"verify", 2, 2, verify_eta_secs(static_cast<std::uint64_t>(elapsed), *percent)});
    }
  };
  if (auto ended = run_metered(pipeline, tools, timing); !ended) return fail("verify: " + ended.error());

  // The digest stage writes a line even for an empty read: no line at all
  // means the result could not be stored.
  const std::string read_back = shasum_digest(lossy_utf8(read_file(files.rbhash).value_or("")));
  if (read_back.empty()) return fail(unstored_message(files.rbhash));
  if (read_back == *source) return {};
  // The reader's own words say what it could not read; without them the
  // whole image was read and the bytes differ.
  const auto line = last_nonblank_line(lossy_utf8(read_file(files.err).value_or("")));
  // A read that got nothing hashes to the empty digest; the helper's last line then says why, and
  // without one a cancelled authorisation is suggested.
  if (read_back == kEmptySha256) {
    return fail("Verify could not read the device: " + line.value_or("no data read back (authorization cancelled?)"));
  }
  if (line) {
    return fail("Verify FAILED — the stick could not be read back in full: " + *line +
                ". Re-flash; if it fails again, try another stick.");
  }
  return fail(mismatch_message(*source, read_back, request));
}

}  // namespace kiln
