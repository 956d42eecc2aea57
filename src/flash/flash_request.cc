/*
 * Checks a flash request and, only if every check passes, hands a FlashJob to the flash thread.
 * The refusals come in a fixed order: a flash already running in this process, then an unknown or
 * unbuilt image, then invalid install settings, then route steps this build lacks, then an
 * unlisted or ineligible device, then an x86_64 version mismatch, and last an image stored on the
 * target drive. FlashState::start can still refuse on its own locks, and a failed Status means
 * nothing was written.
 */
#include "flash/flash_request.h"

#include <algorithm>

#include "base/files.h"
#include "base/text.h"
#include "catalog/catalog.h"
#include "drives/disk_holding.h"
#include "drives/enumerate.h"
#include "flash/flash_thread.h"
#include "settings/install_document.h"

namespace kiln {

Status flash_image(const FlashContext& context, const CatalogEnvironment& catalog, SecretStore& secrets,
                   const std::string& image_id, const std::string& device, const std::optional<FlashConfig>& config) {
  // Two flashes would share the scratch files and the ledger slot.
  if (context.state.busy()) return fail(kFlashBusy);

  const auto entries = catalog_entries(catalog);
  // The first entry with this id wins, and an unknown id fails before any drive is listed.
  const auto entry = std::find_if(entries.begin(), entries.end(), [&](const CatalogImage& e) { return e.id == image_id; });
  if (entry == entries.end()) return fail("unknown image: " + image_id);
  if (!entry->available) return fail(entry->name + " is not built/downloaded yet");

  const FlashRoute route = entry->route;
  const RouteSteps& steps = context.routes;

  std::optional<std::string> document;
  // Only the settings route with a config builds a document. Its validation errors, such as a
  // short passphrase, are returned here, before the drive checks.
  if (route == FlashRoute::kSettings && config) {
    auto built = build_install_json(*config, secrets);
    if (!built) return std::move(built).take_error();
    document = std::move(*built);
  }
  // This refuses only when a document must be written, so a settings flash without one still works
  // when prepare_composite is null.
  if (document && !steps.prepare_composite) {
    return fail("Writing install settings onto the stick is not available in this build. Switch the install to "
                "Attended to flash without settings; nothing was written.");
  }
  // Card routes need the manifest check and personalisation; create_enrollment is required only
  // for kPi5.
  if (is_pi_card(route) && !(steps.verify_pell_manifest && steps.personalize_pell &&
                             (route != FlashRoute::kPi5 || steps.create_enrollment))) {
    return fail("Provisioning Raspberry Pi cards is not available in this build; nothing was written.");
  }

  auto drives = enumerate(context.tools);
  if (!drives) return std::move(drives).take_error();
  // The match is exact, so /dev/disk0s1 is not /dev/disk0 and a partition is refused as unlisted.
  const auto drive = std::find_if(drives->begin(), drives->end(), [&](const Drive& d) { return d.device == device; });
  if (drive == drives->end()) return fail(device + " is not an external/removable drive — refusing");
  if (!drive->eligible) return fail(device + " is ineligible: " + drive->reason);

  if (entry->iso_version && *entry->iso_version != entry->version && entry->arch == "x86_64") {
    return fail(entry->name + " on disk is v" + *entry->iso_version + ", but this entry is v" + entry->version +
                ". Build or select the matching image; nothing was written.");
  }

  // The unmount would pull the image away, and the write would overwrite it.
  if (disk_holding(entry->path, context.tools) == device) {
    return fail(entry->name + " is stored on " + device +
                ", the drive it would be written to. Copy the image to this computer first; nothing was written.");
  }

  FlashJob job;
  job.iso_name = lossy_utf8(file_name_of(entry->path));
  // The ledger records the version found on disk when it is known.
  job.version = entry->iso_version.value_or(entry->version);
  job.device = device;
  job.device_bytes = drive->size_bytes;
  job.image_path = entry->path;
  job.image_id = image_id;
  job.catalog_image = *entry;
  job.expected_sha256 = entry->expected_sha256;
  job.install_document = std::move(document);
  job.route = route;
  return context.state.start(device, [context, job = std::move(job)]() mutable { run_flash(context, std::move(job)); });
}

}  // namespace kiln
