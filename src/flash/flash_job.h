#pragma once

// What an accepted flash request hands to the flash thread, and the steps
// that the settings and Raspberry Pi routes add to a plain flash.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "catalog/catalog.h"
#include "provisioning/enrollment.h"

namespace kiln {

struct FlashJob {
  std::string iso_name;  // image file name, for the ledger
  std::string version;   // for the ledger
  std::string device;
  std::uint64_t device_bytes = 0;  // the drive's size as listed; 0 when unknown
  std::string image_path;
  std::string image_id;
  CatalogImage catalog_image;
  std::optional<std::string> expected_sha256;
  std::optional<std::string> install_document;
  FlashRoute route = FlashRoute::kPlain;
};

// The composite image of the settings route; dropping `guard` destroys it.
struct PreparedComposite {
  std::string path;
  std::shared_ptr<void> guard;
  std::string summary;
};

// Route steps; a request whose route needs a step that is not here is
// refused before anything is written.
struct RouteSteps {
  std::function<Result<PreparedComposite>(const std::string& image_path, const std::string& install_document)>
      prepare_composite;
  std::function<Status(const std::string& image_path, std::uint64_t image_size, const std::string& image_id)>
      verify_pell_manifest;
  std::function<Result<Enrollment>(const CatalogImage& image)> create_enrollment;
  std::function<Status(const std::string& device, const std::string& image_id,
                       const std::optional<Enrollment>& enrollment)>
      personalize_pell;
};

}  // namespace kiln
