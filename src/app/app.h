#pragma once

// What every command needs from the running program, passed explicitly. The
// commands hand its parts (never the whole) to the code below.

#include "app/process_environment.h"
#include "base/background_threads.h"
#include "catalog/catalog.h"
#include "catalog/download_image.h"
#include "config_part/composite.h"
#include "events/events.h"
#include "flash/flash_context.h"
#include "flash/flash_job.h"
#include "flash/flash_state.h"
#include "platform/secret_store.h"
#include "platform/tools.h"
#include "provisioning/adoption_client.h"
#include "provisioning/pell_manifest.h"
#include "provisioning/personalize.h"

namespace kiln {

// The steps this build adds to a plain flash for the routes that need them.
// Everything they capture by reference outlives every flash.
inline RouteSteps route_steps(const Tools& tools, EventSink& events, const AdoptionService& adoption,
                              const std::string& temp_dir) {
  RouteSteps steps;
  steps.prepare_composite = [&tools, temp_dir](const std::string& image_path,
                                               const std::string& document) -> Result<PreparedComposite> {
    auto prepared = prepare_composite(tools, temp_dir, image_path, document);
    if (!prepared) return std::move(prepared).take_error();
    return PreparedComposite{prepared->path, prepared->guard, prepared->summary};
  };
  steps.verify_pell_manifest = [&tools, home = adoption.home](const std::string& image_path, std::uint64_t size,
                                                              const std::string& image_id) {
    return verify_tovrin_pell_manifest(tools, home, image_path, size, image_id);
  };
  steps.create_enrollment = [&adoption](const CatalogImage& image) {
    return create_enrollment(adoption, image.id, image.path);
  };
  steps.personalize_pell = [&adoption, &events](const std::string& device, const std::string& image_id,
                                                const std::optional<Enrollment>& enrollment) {
    return personalize_tovrin_pell(ProvisioningContext{adoption, events}, device, image_id, enrollment);
  };
  return steps;
}

struct App {
  App(Tools tools, EventSink& events, SecretStore& secrets, const ProcessEnvironment& environment)
      : tools(std::move(tools)),
        events(events),
        secrets(secrets),
        home(environment.home),
        temp_dir(environment.temp_dir),
        catalog{environment.home, environment.image_dir, &shared_volume_probe()},
        release_base(release_base_url(environment.release_base_url)),
        adoption{this->tools, environment.home, environment.temp_dir, adoption_base_url(environment.adoption_base_url)},
        routes(route_steps(this->tools, events, adoption, environment.temp_dir)),
        flash(environment.home, environment.runtime_dir, environment.temp_dir) {}

  FlashContext flash_context() { return FlashContext{tools, events, flash, routes, timing}; }
  DownloadContext download_context() {
    return DownloadContext{tools, events, downloads, home, release_base, timing.interval};
  }

  Tools tools;
  EventSink& events;
  SecretStore& secrets;
  std::string home;
  std::string temp_dir;
  CatalogEnvironment catalog;
  std::string release_base;
  AdoptionService adoption;
  RouteSteps routes;
  PollTiming timing;
  // Destroyed before everything above, which the downloads use: it waits
  // for them.
  BackgroundThreads downloads;
  // Last, so it is destroyed first: it waits for a running flash, which uses
  // everything above.
  FlashState flash;
};

}  // namespace kiln
