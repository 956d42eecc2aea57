#include "platform/shell_quote.h"

#include <gtest/gtest.h>

#include "platform/process.h"

namespace kiln {
namespace {

TEST(ShellQuote, SurvivesTheShellUnchanged) {
  for (const std::string text : {"plain", "with space", "it's", "'", "''x''", "$HOME `id` \"q\" \\ ;|&", ""}) {
    const std::string quoted = shell_quote(text);
    auto echoed = run({"/bin/sh", "-c", "printf %s " + quoted});
    ASSERT_TRUE(echoed.ok());
    EXPECT_EQ(echoed->out, text) << quoted;
  }
  EXPECT_EQ(shell_quote("it's"), "'it'\"'\"'s'");
}

}  // namespace
}  // namespace kiln
