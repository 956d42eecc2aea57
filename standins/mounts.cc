#include "standins/mounts.h"

#include "base/files.h"
#include "base/text.h"
#include "standins/block_disks.h"

namespace kiln::standin {
namespace {

// Blanks, tabs, line breaks and backslashes are written as octal escapes.
std::string unescape(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const auto digits = field.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string_view::npos) {
        out += static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0'));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

}  // namespace

std::vector<MountEntry> parse_mountinfo(std::string_view text) {
  // "36 35 98:0 /root /mnt/point rw,noatime master:1 - vfat /dev/sdb1 rw,…": the
  // optional fields end at "-", after which come type, source and options.
  std::vector<MountEntry> entries;
  for (const auto line : lines(text)) {
    const auto fields = split_any(line, " ");
    if (fields.size() < 7) continue;
    std::size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (dash + 2 >= fields.size()) continue;
    const auto dev = parse_dev(fields[2]);
    if (!dev) continue;
    entries.push_back({*dev, unescape(fields[4]), unescape(fields[dash + 1]), unescape(fields[dash + 2])});
  }
  return entries;
}

std::vector<MountEntry> current_mounts() {
  auto text = read_file("/proc/self/mountinfo");
  return text ? parse_mountinfo(*text) : std::vector<MountEntry>{};
}

}  // namespace kiln::standin
