#pragma once

// Small text helpers shared by the parsers of tool output and files.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiln {

// Bytes as UTF-8 text, every invalid sequence replaced by U+FFFD (maximal
// subparts, as the Unicode standard recommends).
std::string lossy_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);
// Number of Unicode scalar values in valid UTF-8 text.
std::size_t count_scalars(std::string_view utf8);

std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);

// Splits at every occurrence of any of the separator characters.
std::vector<std::string_view> split_any(std::string_view text, std::string_view separators);
std::vector<std::string_view> split_whitespace(std::string_view text);
std::vector<std::string_view> lines(std::string_view text);
// The pieces point into the text: a temporary string would leave them dangling.
template <typename S>
  requires std::same_as<S, std::string>
std::vector<std::string_view> split_any(S&& text, std::string_view separators) = delete;
template <typename S>
  requires std::same_as<S, std::string>
std::vector<std::string_view> split_whitespace(S&& text) = delete;
template <typename S>
  requires std::same_as<S, std::string>
std::vector<std::string_view> lines(S&& text) = delete;

// An optional "+" then decimal digits only, no overflow.
std::optional<std::uint64_t> parse_u64(std::string_view text);

}  // namespace kiln
