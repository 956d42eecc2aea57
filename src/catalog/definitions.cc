/*
 * Holds the fixed table of five catalog definitions and the two lookups over it: route_name gives
 * the name the page receives for a FlashRoute, and definition_by_id finds a definition by exact
 * id. The table is a function-local static, so it is built once on first use, and the span handed
 * out stays valid for the rest of the program.
 */
#include "catalog/definitions.h"

#include <array>

namespace kiln {

std::span<const CatalogDefinition> catalog_definitions() {
  // Fields follow CatalogDefinition's order: id, title, description, arch, version, file, family,
  // downloadable, build_folder, route. Entries come out in this order, and tests rely on it. Only
  // the two Pi entries are downloadable, and the Pi 5 entry's empty build_folder gives it no
  // build-folder candidate.
  static const std::array<CatalogDefinition, 5> kDefinitions = {{
      {"tovrin-zephra-intel", "Brenlowe OS — ZEPHRA Sensor · Intel · v0.3.2",
       "Fedora Server 44 · offline DVD · BTRFS · Wi-Fi + tailnet · DreamQuest N95", "x86_64", "0.3.2",
       "Tovrin-Server-Intel-44-0.3.2-unattended.iso", "zephra", false, "/code/tovrin-server-intel/build/", FlashRoute::kPlain},
      {"tovrin-dunmar-intel", "Brenlowe OS (Dunmar) — Intel",
       "Fedora CoreOS 44 · immutable · DreamQuest N95 (production, later)", "x86_64", "unreleased",
       "Tovrin-Linux-Dunmar-Intel-44.iso", "dunmar", false, "/code/tovrin-dunmar-intel/build/", FlashRoute::kPlain},
      {"tovrin-linux-legion5", "Brenlowe OS — Legion 5 · v3.2.0",
       "Fedora 45 Workstation · unattended wipe · LUKS2 + Btrfs · NVIDIA open kmod · Secure Boot off", "x86_64",
       "3.2.0", "legion5-fedora45-unattended.iso", "halden", false,
       "/code-GANTRY/1370_tovrinos/.tovrin-work/legion5/build/", FlashRoute::kSettings},
      {"tovrin-pell-arm64", "Brenlowe OS Pell — Pi 4 / CM4", "Fedora IoT 44 · Pi 4 / CM4 · headless Wi-Fi + tailnet",
       "aarch64", "0.1.0", "Tovrin-Pell-44-aarch64.raw.xz", "pell", true, "/code/tovrin-iot-os/build/", FlashRoute::kPell},
      {"tovrin-pell-pi5-arm64", "Brenlowe OS Pell — Pi 5 / CM5 · v0.2 preview",
       "Fedora IoT 44 · ARM64 · wired first boot · tailnet + call-home", "aarch64", "0.2.0-preview.1",
       "Tovrin-Pell-44-Pi5-CM5-aarch64.raw.xz", "pell", true, "", FlashRoute::kPi5},
  }};
  return kDefinitions;
}

std::string_view route_name(FlashRoute route) {
  switch (route) {
    case FlashRoute::kPlain:
      return "plain";
    case FlashRoute::kSettings:
      return "settings";
    case FlashRoute::kPell:
      return "pell";
    case FlashRoute::kPi5:
      return "pi5";
  }
  // Reached only for a value outside the four enumerators; such a value is named "plain".
  return "plain";
}

// A linear scan with exact, case-sensitive comparison. It returns a copy, so the caller may keep
// it without holding on to the table.
std::optional<CatalogDefinition> definition_by_id(const std::string& id) {
  for (const auto& definition : catalog_definitions()) {
    if (definition.id == id) return definition;
  }
  return std::nullopt;
}

}  // namespace kiln
