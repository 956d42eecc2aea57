/*
 * Each case pairs raw text with what printable must return: NUL, tab, escape and DEL become '?'
 * and a UTF-8 NEL becomes one '?', while é, a no-break space and a lone trailing 0xC2 are kept.
 */
#include "standins/printable.h"

#include <gtest/gtest.h>

namespace kiln::standin {
namespace {

TEST(Printable, ControlCharactersBecomeQuestionMarks) {
  const std::pair<std::string, std::string> cases[] = {
      {"KILNTEST", "KILNTEST"},
      {"boot\n/dev/disk290s1 (external, physical):", "boot?/dev/disk290s1 (external, physical):"},
      {std::string("a\0b\rc\td\x1b[2Je\x7f", 13), "a?b?c?d?[2Je?"},
      {"caf\xc3\xa9 \xc2\x85next \xc2\xa0", "caf\xc3\xa9 ?next \xc2\xa0"},  // NEL goes, NBSP stays
      {"\xc2", "\xc2"},
  };
  for (const auto& [raw, shown] : cases) EXPECT_EQ(printable(raw), shown) << raw;
}

}  // namespace
}  // namespace kiln::standin
