/*
 * Parses names such as "/dev/rdisk4s1" into a diskseq and an optional partition number, and spells
 * identifiers back. Each number has exactly one accepted spelling.
 */
#include "standins/disk_name.h"

#include <limits>

#include "base/text.h"

namespace kiln::standin {
namespace {

// Plain decimal digits only: no sign, no leading zero (so each disk has one spelling).
std::optional<std::uint64_t> number(std::string_view digits) {
  // Rejects a sign and leading zeros, so "04" fails while "0" and "40" pass.
  if (digits.empty() || digits.front() == '+' || (digits.size() > 1 && digits.front() == '0')) return std::nullopt;
  return parse_u64(digits);
}

}  // namespace

std::optional<DiskName> parse_disk_name(std::string_view text) {
  if (text.starts_with("/dev/")) text.remove_prefix(5);
  // Only the "r" is dropped, leaving "disk…", so raw and block names parse alike.
  if (text.starts_with("rdisk")) text.remove_prefix(1);
  if (!text.starts_with("disk")) return std::nullopt;
  text.remove_prefix(4);

  DiskName name;
  // With no 's', find gives npos and the substr below takes all the rest as the disk number.
  const auto s = text.find('s');
  const auto seq = number(text.substr(0, s));
  if (!seq) return std::nullopt;
  name.seq = *seq;
  if (s != std::string_view::npos) {
    const auto partition = number(text.substr(s + 1));
    // "s0" is refused, as is any number over the unsigned range, which keeps the cast below
    // lossless. "disk4s" gives an empty string, which number rejects.
    if (!partition || *partition == 0 || *partition > std::numeric_limits<unsigned>::max()) return std::nullopt;
    name.partition = static_cast<unsigned>(*partition);
  }
  return name;
}

std::string disk_identifier(std::uint64_t seq) { return "disk" + std::to_string(seq); }

std::string partition_identifier(std::uint64_t seq, unsigned partition) {
  return disk_identifier(seq) + "s" + std::to_string(partition);
}

}  // namespace kiln::standin
