#pragma once

// Before a byte reaches a Raspberry Pi card, its image is checked against
// its release manifest and that manifest against its signature, so that only
// an approved release, byte for byte as signed, is written.

#include <cstdint>
#include <string>

#include "base/result.h"
#include "platform/tools.h"

namespace kiln {

// `expanded_size` is what the card will receive (the xz listing's total);
// `home` locates the image cache, where a signature is required.
Status verify_tovrin_pell_manifest(const Tools& tools, const std::string& home, const std::string& image_path,
                                   std::uint64_t expanded_size, const std::string& image_id);

}  // namespace kiln
