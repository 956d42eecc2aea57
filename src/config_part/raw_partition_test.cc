/*
 * Checks holds_a_piece_of against a JSON secret: zeros, the whole document, a 16-byte middle
 * piece, a 15-byte piece, and a final piece ending exactly at the buffer's end.
 */
#include "config_part/raw_partition.h"

#include <gtest/gtest.h>

#include <string>

namespace kiln {
namespace {

TEST(RawPartition, AnyPieceOfTheDocumentCountsAsLeft) {
  const std::string document = "{\"luks_passphrase\":\"correct horse battery staple\"}";
  struct Case {
    const char* name;
    std::string bytes;
    bool holds;
  } cases[] = {
      {"zeros", std::string(4096, '\0'), false},
      {"all of it", std::string(10, '\0') + document, true},
      {"sixteen bytes of its middle", "xx" + document.substr(20, 16) + "yy", true},
      {"fifteen bytes of it", "xx" + document.substr(20, 15) + "yy", false},
      {"its last sixteen bytes at the very end", document.substr(document.size() - 16), true},
  };
  for (const auto& c : cases) EXPECT_EQ(holds_a_piece_of(c.bytes, document), c.holds) << c.name;
  // A document of 16 bytes or less must appear whole, and an empty document is never found.
  EXPECT_TRUE(holds_a_piece_of("ab short cd", "short"));
  EXPECT_FALSE(holds_a_piece_of("anything", ""));
}

}  // namespace
}  // namespace kiln
