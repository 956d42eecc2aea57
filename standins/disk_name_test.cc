/*
 * Runs parse_disk_name over accepted and rejected spellings and checks the diskseq and partition
 * of each accepted one, plus one identifier spelt back.
 */
#include "standins/disk_name.h"

#include <gtest/gtest.h>

namespace kiln::standin {
namespace {

TEST(DiskName, ParsesWholeDisksRawDisksAndPartitions) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> seq;
    std::optional<unsigned> partition;
  };
  // The rejected rows cover a leading zero, an empty or zero partition, a sign, a trailing space,
  // other kernel names and a number too large for 64 bits.
  const Case cases[] = {
      {"/dev/disk4", 4, std::nullopt},
      {"disk4", 4, std::nullopt},
      {"/dev/rdisk17", 17, std::nullopt},
      {"/dev/disk17s2", 17, 2},
      {"disk4s12", 4, 12},
      {"/dev/disk", std::nullopt, std::nullopt},
      {"/dev/disk04", std::nullopt, std::nullopt},
      {"/dev/disk4s", std::nullopt, std::nullopt},
      {"/dev/disk4s0", std::nullopt, std::nullopt},
      {"/dev/disk+4", std::nullopt, std::nullopt},
      {"/dev/disk4 ", std::nullopt, std::nullopt},
      {"/dev/sda", std::nullopt, std::nullopt},
      {"/dev/loop4", std::nullopt, std::nullopt},
      {"/dev/disk99999999999999999999", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_disk_name(c.text);
    // ASSERT stops at the first row whose acceptance differs, so *c.seq below is read only for
    // rows that expect a number.
    ASSERT_EQ(parsed.has_value(), c.seq.has_value()) << c.text;
    if (!parsed) continue;
    EXPECT_EQ(parsed->seq, *c.seq) << c.text;
    EXPECT_EQ(parsed->partition, c.partition) << c.text;
  }
  EXPECT_EQ(partition_identifier(17, 2), "disk17s2");
}

}  // namespace
}  // namespace kiln::standin
