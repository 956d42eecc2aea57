#include "sshkey/key_names.h"

#include <sodium.h>

#include <array>
#include <cstdint>

namespace kiln {
namespace {

constexpr std::size_t kHostLimit = 40;
constexpr std::size_t kKeyNameLimit = 60;
constexpr char32_t kReplacement = 0xFFFD;

bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
char lower(char32_t c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

// Unicode's White_Space property: a no-break or em space typed into the name
// field separates words like a plain space.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the scalar at `pos` and moves past it; a malformed sequence is one
// replacement character for its first byte, which no rule keeps.
char32_t next_scalar(std::string_view text, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(text[pos++]);
  if (lead < 0x80) return lead;
  int extra = 0;
  char32_t value = 0;
  char32_t min = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, value = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, value = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, value = lead & 0x07, min = 0x10000;
  } else {
    return kReplacement;
  }
  if (pos + extra > text.size()) return kReplacement;
  for (int i = 0; i < extra; ++i) {
    const auto byte = static_cast<unsigned char>(text[pos + i]);
    if ((byte & 0xC0) != 0x80) return kReplacement;
    value = (value << 6) | (byte & 0x3F);
  }
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return kReplacement;
  pos += extra;
  return value;
}

// The name without leading and trailing Unicode white space.
std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t pos = begin;
    if (!is_white_space(next_scalar(text, pos))) break;
    begin = pos;
  }
  std::size_t end = begin;
  for (std::size_t pos = begin; pos < text.size();) {
    if (!is_white_space(next_scalar(text, pos))) end = pos;
  }
  return text.substr(begin, end - begin);
}

// "brenlowe-{host}", without saying brenlowe twice when the host is already
// named after it (the settings' default host name is "brenlowe").
std::string brand_prefixed(const std::string& host) {
  constexpr std::string_view kBrand = "brenlowe";
  if (host == kBrand) return host;
  const bool brand_word = host.starts_with(kBrand) && std::string_view("-._").find(host[kBrand.size()]) != std::string_view::npos;
  return brand_word ? host : std::string(kBrand) + "-" + host;
}

}  // namespace

std::string sanitize_host(std::string_view host) {
  std::string out;
  for (const char c : host) {
    if (out.size() == kHostLimit) break;
    if (is_ascii_letter(static_cast<unsigned char>(c))) {
      out.push_back(lower(static_cast<unsigned char>(c)));
    } else if (is_digit(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-') {
      out.push_back(c);
    }
  }
  return out.empty() ? "host" : out;
}

std::string sanitize_key_name(std::string_view name, std::string_view host) {
  const std::string_view trimmed = trim_white_space(name);
  std::string out;
  for (std::size_t pos = 0; pos < trimmed.size() && out.size() < kKeyNameLimit;) {
    const char32_t c = next_scalar(trimmed, pos);
    if (is_white_space(c) || c == '-') {
      if (out.empty() || out.back() != '-') out.push_back('-');
    } else if (is_ascii_letter(c)) {
      out.push_back(lower(c));
    } else if (is_digit(c) || c == '.' || c == '_') {
      out.push_back(static_cast<char>(c));
    }
  }
  const auto edge = [](char c) { return c == '-' || c == '.' || c == '_'; };
  std::size_t begin = 0;
  std::size_t end = out.size();
  while (begin < end && edge(out[begin])) ++begin;
  while (end > begin && edge(out[end - 1])) --end;
  out = out.substr(begin, end - begin);
  return out.empty() ? brand_prefixed(sanitize_host(host)) : out;
}

std::string ssh_key_name_default(std::string_view hostname) {
  constexpr std::string_view kBase32 = "abcdefghijklmnopqrstuvwxyz234567";
  // Four characters of five bits each: short enough to read next to the host,
  // enough to tell one machine's keys apart.
  std::array<std::uint8_t, 6> bytes;
  randombytes_buf(bytes.data(), bytes.size());
  std::string token;
  for (std::size_t i = 0; i < 4; ++i) token.push_back(kBase32[bytes[i] & 0x1F]);
  return brand_prefixed(sanitize_host(hostname)) + "-" + token;
}

}  // namespace kiln
