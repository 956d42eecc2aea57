#pragma once

// The built-in catalog: the only images this program will ever write.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kiln {

// How an image is flashed: as it is; with install settings in a partition
// of their own; as a Raspberry Pi card checked against its signed manifest
// and provisioned (pell); or as such a card enrolled with the adoption
// service first (pi5).
enum class FlashRoute { kPlain, kSettings, kPell, kPi5 };

// "plain", "settings", "pell", "pi5": the name the page receives.
std::string_view route_name(FlashRoute route);

// A Raspberry Pi card: checked against its signed manifest and provisioned.
inline bool is_pi_card(FlashRoute route) { return route == FlashRoute::kPell || route == FlashRoute::kPi5; }

struct CatalogDefinition {
  std::string id;
  std::string title;
  std::string description;
  std::string arch;  // "x86_64" or "aarch64"
  std::string version;
  std::string file;
  std::string family;
  bool downloadable = false;
  // Folder under HOME where this image's build leaves it; empty for none.
  std::string build_folder;
  FlashRoute route = FlashRoute::kPlain;
};

std::span<const CatalogDefinition> catalog_definitions();
std::optional<CatalogDefinition> definition_by_id(const std::string& id);

}  // namespace kiln
