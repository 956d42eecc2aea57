/*
 * UTF-8 checking and repair, plus trimming, ASCII case, splitting and strict unsigned parsing.
 * valid_sequence does the byte-level work for both lossy_utf8 and is_valid_utf8. It returns the
 * length of a well-formed sequence, or zero with the length of the maximal invalid subpart, so a
 * truncated sequence costs one replacement. Splitting returns views into the input.
 */
#include "base/text.h"

#include <limits>

namespace kiln {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr std::string_view kWhitespace = " \t\n\r\v\f";

// Length of the valid sequence starting at `i`, or 0 with `bad` set to the
// length of the maximal invalid subpart to replace.
std::size_t valid_sequence(std::string_view s, std::size_t i, std::size_t& bad) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  bad = 1;
  if (lead < 0x80) return 1;
  std::size_t need;
  // lo and hi bound only the first continuation byte. E0 raises lo to A0 against overlong forms,
  // ED lowers hi to 9F to exclude surrogates, and F0 and F4 keep the result within U+10000 to
  // U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    // C0, C1, F5 to FF and stray continuation bytes start no sequence, so bad stays 1.
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return 0;
    const unsigned char c = byte(i + k);
    const unsigned char min = k == 1 ? lo : 0x80;
    const unsigned char max = k == 1 ? hi : 0xBF;
    if (c < min || c > max) return 0;
    // Each accepted continuation byte widens the invalid subpart: E2 82 then end gives bad = 2,
    // one replacement.
    bad = k + 1;
  }
  return need + 1;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t bad = 0;
    const std::size_t n = valid_sequence(bytes, i, bad);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out.append(kReplacement);
      i += bad;
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t bad = 0;
    const std::size_t n = valid_sequence(bytes, i, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::size_t count_scalars(std::string_view utf8) {
  std::size_t count = 0;
  for (const char c : utf8) {
    // Counts every byte that is not a continuation byte (10xxxxxx), which in valid UTF-8 is one
    // per scalar.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

std::string_view trim_start(std::string_view text) {
  const auto first = text.find_first_not_of(kWhitespace);
  // Empty or all-whitespace text gives an empty view.
  return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

std::string_view trim(std::string_view text) {
  text = trim_start(text);
  const auto last = text.find_last_not_of(kWhitespace);
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::vector<std::string_view> split_any(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const auto at = text.find_first_of(separators, start);
    if (at == std::string_view::npos) {
      // The piece after the last separator is always added, so "a," gives two pieces, the second
      // empty, and "" gives one empty piece.
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

std::vector<std::string_view> split_whitespace(std::string_view text) {
  std::vector<std::string_view> words;
  for (const auto piece : split_any(text, kWhitespace)) {
    if (!piece.empty()) words.push_back(piece);
  }
  return words;
}

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out = split_any(text, "\n");
  // A final newline ends the last line rather than starting an empty one: "a\r\nb\n" gives "a" and
  // "b".
  if (!out.empty() && out.back().empty()) out.pop_back();
  for (auto& line : out) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  }
  return out;
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Overflow is checked before multiplying: value*10+digit exceeds the maximum exactly when
    // value > (max-digit)/10 in integer division.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace kiln
