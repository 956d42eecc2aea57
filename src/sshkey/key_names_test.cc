#include "sshkey/key_names.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace kiln {
namespace {

TEST(SshKeyNames, SanitizeKeyName) {
  struct Case {
    const char* name;
    const char* host;
    std::string want;
  };
  const Case cases[] = {
      {"  My Lab Key!! ", "anything", "my-lab-key"},
      {"a -- b", "h", "a-b"},
      {"--x.y_", "h", "x.y"},
      {"\xC3\x9Cmlaut", "h", "mlaut"},  // Ü is a letter, but not an ASCII one
      {"", "Legion 5!", "brenlowe-legion5"},
      {"!!!", "Legion 5!", "brenlowe-legion5"},
      {"-._", "", "brenlowe-host"},
      // A host named after the brand is not prefixed with it a second time.
      {"", "brenlowe", "brenlowe"},
      {"", "Brenlowe-Lab", "brenlowe-lab"},
      {"", "brenlowes", "brenlowe-brenlowes"},
      // Unicode white space separates words and is trimmed from the ends.
      {"lab\xC2\xA0key", "h", "lab-key"},                   // U+00A0 no-break space
      {"lab\xE2\x80\x83\tkey", "h", "lab-key"},             // U+2003 em space, then a tab
      {"\xE3\x80\x80lab key\xE2\x80\xA8", "h", "lab-key"},  // U+3000 and U+2028 at the ends
      {"Build_01.local", "h", "build_01.local"},
      // Malformed UTF-8 is dropped, not taken for a separator or a letter.
      {"ab\xFF\xC3" "cd", "h", "abcd"},
      {"x\xE2\x80", "h", "x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitize_key_name(c.name, c.host), c.want) << c.name;
  }
}

TEST(SshKeyNames, KeyNameIsCutAtSixtyCharacters) {
  EXPECT_EQ(sanitize_key_name(std::string(80, 'k'), "h"), std::string(60, 'k'));
  // What the cut leaves at the end is trimmed like any other trailing separator.
  EXPECT_EQ(sanitize_key_name(std::string(58, 'k') + "-._xyz", "h"), std::string(58, 'k'));
  EXPECT_EQ(sanitize_key_name(std::string(59, 'k') + " z", "h"), std::string(59, 'k'));
  // Dropped characters and collapsed dashes do not count toward the limit.
  EXPECT_EQ(sanitize_key_name("!!" + std::string(60, 'k') + "z", "h"), std::string(60, 'k'));
  EXPECT_EQ(sanitize_key_name("a - - " + std::string(60, 'k'), "h"), "a-" + std::string(58, 'k'));
}

TEST(SshKeyNames, SanitizeHost) {
  struct Case {
    std::string host;
    std::string want;
  };
  const Case cases[] = {
      {"", "host"},
      {"!!!", "host"},
      {"Build.Box_01", "build.box_01"},
      {"Legion 5!", "legion5"},
      {"my-mac\xC3\xA9", "my-mac"},
      {std::string(50, 'A'), std::string(40, 'a')},
      // The limit counts kept characters only.
      {"!!!!" + std::string(45, 'b'), std::string(40, 'b')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitize_host(c.host), c.want) << c.host;
  }
}

TEST(SshKeyNames, DefaultNameIsHostAndFourBase32Letters) {
  const std::regex shape("^brenlowe-legion5-[a-z2-7]{4}$");
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    const std::string name = ssh_key_name_default("Legion 5!");
    EXPECT_TRUE(std::regex_match(name, shape)) << name;
    seen.insert(name);
  }
  // Random, not fixed: twenty draws from 2^20 tokens are not all the same.
  EXPECT_GT(seen.size(), 1u);
  EXPECT_TRUE(std::regex_match(ssh_key_name_default(""), std::regex("^brenlowe-host-[a-z2-7]{4}$")));
  EXPECT_TRUE(std::regex_match(ssh_key_name_default("brenlowe"), std::regex("^brenlowe-[a-z2-7]{4}$")));
}

}  // namespace
}  // namespace kiln
