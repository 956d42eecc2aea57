#pragma once

// Hybrid installer ISOs built as distributions build theirs, with xorriso and
// grub-mkrescue, for tests of what install settings can be added to. Each
// holds README.TXT (kIsoMarker) in its ISO 9660 tree; the EFI system
// partition of the xorriso recipes holds MARKER.TXT (kEspMarker).

#include <string>
#include <vector>

namespace kiln::testing {

enum class IsoRecipe {
  kAppendedEsp,   // -partition_offset 16 -no-pad and the ESP appended as the second GPT partition
  kEspInsideIso,  // -isohybrid-gpt-basdat -partition_offset 16: the ESP is a file inside the ISO partition
  kUbuntu,        // GRUB 2 hybrid MBR, -partition_offset 16, appended ESP, padded (a "Gap1" partition)
  kLorax,         // Fedora's lorax template: the same with Fedora's partition types
  kGrubMkrescue,  // grub-mkrescue for BIOS and EFI
};

struct InstallerIso {
  IsoRecipe recipe;
  const char* name;
};

inline constexpr const char* kIsoMarker = "an installer\n";
inline constexpr const char* kEspMarker = "the EFI system partition\n";

// The programs a recipe needs that are not installed; empty when it can be built.
std::vector<std::string> missing_iso_tools(IsoRecipe recipe);

// Builds the ISO in `folder` (working files beside it) and returns its path.
// Throws, with the tool's words, when a tool fails.
std::string build_installer_iso(IsoRecipe recipe, const std::string& folder);

}  // namespace kiln::testing
