#pragma once

// After a Raspberry Pi card is written and verified: its provisioning seed,
// built from credentials fetched for this one card, written onto its boot
// partition and then forgotten.

#include <optional>
#include <string>

#include "base/result.h"
#include "events/events.h"
#include "provisioning/adoption_client.h"
#include "provisioning/boot_partition.h"
#include "provisioning/enrollment.h"

namespace kiln {

struct ProvisioningContext {
  AdoptionService service;  // the tools, the credentials' home, the adoption base
  EventSink& events;
  MountPolling mount_polling{};
};

// `device` is the card's whole disk; `enrollment` the one registered before
// the write (Pi 5 only).
Status personalize_tovrin_pell(const ProvisioningContext& context, const std::string& device,
                               const std::string& image_id, const std::optional<Enrollment>& enrollment);

}  // namespace kiln
