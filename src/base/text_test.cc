/*
 * Checks UTF-8 repair and validation against each other, strict u64 parsing at its limits, and the
 * splitting, trimming and counting helpers.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace kiln {
namespace {

TEST(LossyUtf8, ReplacesEachMaximalInvalidSubpart) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain ascii", "plain ascii"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      // A truncated three-byte sequence is one replacement, not two.
      {"x\xE2\x82", "x\xEF\xBF\xBD"},
      // Overlong encoding and surrogates are invalid byte by byte.
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF0\x9F\x94\xA5", "\xF0\x9F\x94\xA5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lossy_utf8(c.in), c.out) << c.in;
    // A text is valid exactly when repair leaves it unchanged.
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
  }
}

TEST(ParseU64, AcceptsOptionalPlusAndDigitsWithoutOverflow) {
  EXPECT_EQ(parse_u64("42"), 42u);
  EXPECT_EQ(parse_u64("+7"), 7u);
  EXPECT_EQ(parse_u64("18446744073709551615"), 18446744073709551615u);
  // Minus signs, spaces, decimals, hex and one past the maximum all fail.
  for (const char* bad : {"", "+", "-1", " 1", "1 ", "1.0", "18446744073709551616", "0x10"}) {
    EXPECT_FALSE(parse_u64(bad).has_value()) << bad;
  }
}

TEST(Text, SplitsTrimsAndCounts) {
  EXPECT_EQ(trim("  a b \r\n"), "a b");
  EXPECT_EQ(split_whitespace(" a\tb  c\n").size(), 3u);
  const auto pieces = split_any("37\r38\n", "\r\n");
  ASSERT_EQ(pieces.size(), 3u);
  // The trailing newline leaves an empty third piece.
  EXPECT_EQ(pieces[1], "38");
  // Two two-byte sequences: four bytes, two scalars.
  EXPECT_EQ(count_scalars("\xC3\xA9\xC3\xA9"), 2u);
}

}  // namespace
}  // namespace kiln
