#pragma once

// The built-in catalog: the only images this program will ever write.

#include <optional>
#include <span>
#include <string>

namespace kiln {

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
};

std::span<const CatalogDefinition> catalog_definitions();
std::optional<CatalogDefinition> definition_by_id(const std::string& id);

}  // namespace kiln
