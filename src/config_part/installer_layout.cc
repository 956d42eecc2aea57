/*
 * Decides from the primary GPT at LBA 1 whether an image can take the config partition, reading
 * only. It reads the table, collects the printable names of non-empty entries, requires exactly
 * two, and only then asks check_config_partition_fits whether there is room. Every refusal goes
 * through refused(), which appends the hint to flash in Attended mode; only the failure to open
 * the file is reported without it.
 */
#include "config_part/installer_layout.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/files.h"
#include "config_part/config_partition.h"
#include "config_part/gpt.h"
#include "config_part/owned_fd.h"

namespace kiln {
namespace {

constexpr std::size_t kInstallerPartitions = 2;
// Names listed in a refusal; a table can hold thousands.
constexpr std::size_t kNamesShown = 6;
constexpr const char* kInstead = "; choose Attended to flash it as it is, without install settings";

Error refused(const std::string& what) { return fail(what + kInstead); }

// A partition's name as the user may see it: no control characters.
std::string shown_name(std::string_view entry) {
  // Control bytes are replaced one byte at a time after UTF-8 conversion; bytes of multi-byte
  // characters are all 0x80 or above, so they pass through unchanged.
  std::string name = entry_name(entry);
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return name.empty() ? "unnamed" : name;
}

std::string listed(const std::vector<std::string>& names) {
  std::string text;
  // At most six names are joined with ", "; eight names give the first six followed by ", …".
  for (std::size_t i = 0; i < names.size() && i < kNamesShown; ++i) text += (i ? ", " : "") + names[i];
  if (names.size() > kNamesShown) text += ", …";
  return text;
}

}  // namespace

Status check_installer_layout(const std::string& image_path) {
  OwnedFd fd(::open(image_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail("open " + image_path + ": " + errno_text(errno));
  auto gpt = read_gpt(fd.get(), 1);
  if (!gpt) {
    // This matches read_gpt's exact wording, so any change to that message sends MBR-only images
    // to the general message below.
    if (gpt.error() == "no GPT header at LBA 1") {
      return refused("this image has no GPT partition table, and install settings are added as a GPT partition");
    }
    return refused("this image's GPT partition table cannot be used (" + gpt.error() + ")");
  }
  std::vector<std::string> names;
  for (std::size_t i = 0; i < gpt->entry_count; ++i) {
    // read_gpt gives entries of entry_count × entry_size bytes, so every slice here is whole.
    const std::string_view entry = std::string_view(gpt->entries).substr(i * gpt->entry_size, gpt->entry_size);
    if (!entry_is_empty(entry)) names.push_back(shown_name(entry));
  }
  if (names.size() != kInstallerPartitions) {
    return refused("this image has " + std::to_string(names.size()) + (names.size() == 1 ? " partition" : " partitions") +
                   (names.empty() ? "" : " (" + listed(names) + ")") +
                   ", and install settings can be added only to an installer image with two: its ISO 9660 data "
                   "and its EFI system partition");
  }
  if (auto fits = check_config_partition_fits(image_path); !fits) {
    return refused("this image's partition table cannot take the install settings partition (" + fits.error() + ")");
  }
  return {};
}

}  // namespace kiln
