/*
 * Checks that a repeated key is refused only within one object, at any depth, while the same key
 * in sibling objects passes. Truncated, non-JSON and empty text are refused too, and an accepted
 * parse keeps nested values reachable by key and index.
 */
#include "base/json.h"

#include <gtest/gtest.h>

namespace kiln {
namespace {

TEST(ParseJsonUniqueKeys, RefusesRepeatedKeysAtAnyDepthAndText) {
  struct Case {
    const char* text;
    bool accepted;
  } cases[] = {
      {R"({"a":"1","b":"2"})", true},  {R"({"a":{"x":1},"b":{"x":2}})", true},  // the same key in two objects
      {R"([{"a":1},{"a":2}])", true},  {R"("plain")", true},
      {R"({"a":"1","a":"2"})", false}, {R"({"outer":{"x":1,"x":1}})", false},
      {R"([{"a":1,"a":1}])", false},   {R"({"a":1)", false},
      {"<html>busy</html>", false},    {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_json_unique_keys(c.text).has_value(), c.accepted) << c.text;
  }
  EXPECT_EQ(parse_json_unique_keys(R"({"a":{"b":[1,"x"]}})")->at("a").at("b").at(1), "x");
}

}  // namespace
}  // namespace kiln
