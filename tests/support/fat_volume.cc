/*
 * Makes and inspects FAT32 test images by running mkfs.fat and mtools through run_tool and reading
 * their exit status, output and error text. make_fat32 comes first; put_file, get_file and
 * free_bytes then work on the root of that image.
 */
#include "tests/support/fat_volume.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "base/text.h"
#include "tests/support/loop_stick.h"

namespace kiln::testing {

void make_fat32(const std::string& path, const std::string& label, std::uint64_t sectors) {
  // Truncates before resizing, so the file is exactly `sectors` × 512 zero bytes even if it was
  // longer before.
  std::ofstream(path, std::ios::binary | std::ios::trunc).close();
  std::filesystem::resize_file(path, sectors * 512);
  // mkfs.fat takes its block count in 1024-byte blocks, hence sectors / 2: the default 131072
  // sectors give 65536 blocks.
  const Ran made =
      run_tool("/sbin/mkfs.fat", {"-F", "32", "-S", "512", "-s", "1", "-n", label, path, std::to_string(sectors / 2)});
  if (made.status != 0) throw std::runtime_error("mkfs.fat failed: " + made.err);
}

void put_file(const std::string& image, const std::string& name, const std::string& content) {
  // mcopy reads a file, so the content goes through one beside the image.
  const std::string source = image + ".put";
  if (!(std::ofstream(source, std::ios::binary) << content)) throw std::runtime_error("cannot write " + source);
  // -o overwrites a file of the same name instead of asking; the temporary source is removed
  // before the status is checked.
  const Ran copied = run_tool("/usr/bin/mcopy", {"-o", "-i", image, source, "::" + name});
  std::filesystem::remove(source);
  if (copied.status != 0) throw std::runtime_error("mcopy failed: " + copied.err);
}

std::uint64_t free_bytes(const std::string& image) {
  const Ran listed = run_tool("/usr/bin/mdir", {"-i", image, "::"});
  // "   12 345 678 bytes free", grouped by spaces.
  for (const auto line : lines(listed.out)) {
    if (line.find("bytes free") == std::string_view::npos) continue;
    // Every digit on the line is kept, which joins the groups: "   12 345 678 bytes free" gives
    // 12345678.
    std::string digits;
    for (const char c : line) {
      if (c >= '0' && c <= '9') digits += c;
    }
    return std::stoull(digits);
  }
  // Reached when no line mentions free bytes, as when mdir failed.
  throw std::runtime_error("mdir named no free space: " + listed.err);
}

std::optional<std::string> get_file(const std::string& image, const std::string& name) {
  const Ran copied = run_tool("/usr/bin/mcopy", {"-i", image, "::" + name, "-"});
  // Any mcopy failure gives nullopt, a missing name included; "-" as the target sends the file to
  // standard output.
  if (copied.status != 0) return std::nullopt;
  return copied.out;
}

}  // namespace kiln::testing
