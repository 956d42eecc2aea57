#pragma once

// FAT volume images for tests, made and read with the system's own tools
// (mkfs.fat, mtools) so that our reader and our stand-ins are checked
// against an implementation that is not ours.

#include <cstdint>
#include <optional>
#include <string>

namespace kiln::testing {

// Formats `path` (created or extended to `sectors` × 512 bytes) as FAT32
// with 512-byte sectors and one sector per cluster. Throws if mkfs.fat fails.
void make_fat32(const std::string& path, const std::string& label, std::uint64_t sectors = 131072);

// Copies `content` into the volume's root as `name` (replacing a file of
// that name). Throws if mcopy fails.
void put_file(const std::string& image, const std::string& name, const std::string& content);

// What mtools says the volume has free, in bytes. Throws when it cannot tell.
std::uint64_t free_bytes(const std::string& image);
// The bytes of `name` in the volume's root, or none when mtools cannot read it.
std::optional<std::string> get_file(const std::string& image, const std::string& name);

}  // namespace kiln::testing
