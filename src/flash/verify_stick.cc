/*
 * Checks a stick that was written earlier. Once the image is found available and the drive listed
 * and eligible, a task is started on the flash state that opens a ledger line and runs check.
 * check claims the scratch files, refuses a drive smaller than the image, settles the expected
 * digest and hands it to verify_readback as an already-ready future. check always returns one
 * VerifyDone, which verify_done records.
 */
#include "flash/verify_stick.h"

#include <algorithm>
#include <future>

#include "base/files.h"
#include "base/human.h"
#include "base/text.h"
#include "catalog/image_tools.h"
#include "drives/enumerate.h"
#include "events/event_payloads.h"
#include "flash/readback.h"

namespace kiln {
namespace {

struct CheckJob {
  CatalogImage image;
  std::string device;
  std::uint64_t device_bytes = 0;  // as listed; 0 when unknown
};

VerifyDone failure(std::string message) { return VerifyDone{false, std::move(message)}; }

// The digest the stick must hold: the catalog's, once the file has been
// found to match it; for a compressed image, that of its expanded stream.
Result<std::string> expected_digest(const CatalogImage& image, const Tools& tools) {
  if (image.expected_sha256) {
    // The file is hashed as stored and compared case-insensitively, so an upper-case catalog
    // digest still matches.
    auto actual = file_sha256(image.path, tools);
    if (!actual) return fail(actual.error() + ". Nothing was read from the stick.");
    if (ascii_lower(*actual) != ascii_lower(*image.expected_sha256)) {
      return fail(
          "Image checksum FAILED: the file does not match the catalog. Nothing was read from the stick.\n\n"
          "expected sha256: " +
          *image.expected_sha256 + "\nactual sha256: " + *actual + "\nfile: " + image.path);
    }
    // For ".xz" the stick receives the expanded stream, so that digest is computed only after the
    // compressed file has matched the catalog.
    if (!image.path.ends_with(".xz")) return *actual;
  }
  return source_sha256(image.path, tools);
}

VerifyDone check(const FlashContext& context, const CheckJob& job) {
  const ScratchFiles& files = context.state.files;
  // The lock file is not claimed here, only the three files that the scripts redirect into.
  for (const auto& scratch : {files.pv, files.err, files.rbhash}) {
    if (auto claimed = claim_scratch_file(scratch); !claimed) return failure(claimed.error());
  }
  auto size = raw_image_size(job.image.path, context.tools);
  if (!size) return failure(size.error());
  // A device size of 0 means unknown and skips the capacity test.
  if (job.device_bytes != 0 && *size > job.device_bytes) {
    return failure(job.device + " holds only " + human(job.device_bytes) + " (" + std::to_string(job.device_bytes) +
                   " bytes), less than " + job.image.name + " needs (" + human(*size) + ", " + std::to_string(*size) +
                   " bytes): it cannot hold this image. Nothing was read.");
  }
  emit(context.events, Progress{std::nullopt, "Verifying image checksum (SHA-256)…"});
  auto digest = expected_digest(job.image, context.tools);
  if (!digest) return failure(digest.error());
  context.state.ledger.set_sha(*digest);

  std::promise<Result<std::string>> known;
  // The promise is fulfilled first, so awaiting its future returns at once and no second hash
  // runs.
  known.set_value(*digest);
  const auto stopped = [&context] { return context.state.stop_requested(); };
  // pv_path gives the meter tool when it is found; without it, the read runs unmetered.
  ReadbackRequest request{job.image.path, job.device, *size, pv_path(context.tools), stopped};
  if (auto verified =
          verify_readback(request, files, context.tools, context.events, context.timing, known.get_future());
      !verified) {
    // A stop turns the reader's failure into an interruption message, whatever the reader itself
    // reported.
    if (stopped()) {
      return failure("Check interrupted: Brenlowe Kiln Press was told to quit. Nothing on the stick was changed; "
                     "check it again later.");
    }
    return failure(verified.error());
  }
  return VerifyDone{true, "Check complete — " + job.device + " holds exactly " + job.image.name + " (" + human(*size) +
                              " read back and matched the image's SHA-256)."};
}

}  // namespace

Status verify_stick(const FlashContext& context, const CatalogEnvironment& catalog, const std::string& image_id,
                    const std::string& device) {
  // A refusal before start sends no event, only the returned error.
  if (context.state.busy()) return fail(kFlashBusy);
  const auto entries = catalog_entries(catalog);
  const auto entry =
      std::find_if(entries.begin(), entries.end(), [&](const CatalogImage& e) { return e.id == image_id; });
  if (entry == entries.end()) return fail("unknown image: " + image_id);
  if (!entry->available) return fail(entry->name + " is not built/downloaded yet");

  auto drives = enumerate(context.tools);
  if (!drives) return std::move(drives).take_error();
  const auto drive = std::find_if(drives->begin(), drives->end(), [&](const Drive& d) { return d.device == device; });
  if (drive == drives->end()) return fail(device + " is not an external/removable drive — refusing");
  if (!drive->eligible) return fail(device + " is ineligible: " + drive->reason);

  CheckJob job{*entry, device, drive->size_bytes};
  // The task holds its own copies of context and job.
  return context.state.start(device, [context, job = std::move(job)] {
    context.state.ledger.open(lossy_utf8(file_name_of(job.image.path)),
                              job.image.iso_version.value_or(job.image.version), job.device);
    verify_done(context.state.ledger, context.tools, context.events, check(context, job));
  });
}

}  // namespace kiln
