#include "app/content_security_policy.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "base/files.h"

namespace kiln {
namespace {

// The page carries the policy itself too, so that it holds wherever the page
// is shown; both copies must say the same.
TEST(ContentSecurityPolicy, ThePageRepeatsTheHeadersPolicy) {
  const auto index = read_file(std::string(KILN_SOURCE_DIR) + "/ui/index.html");
  ASSERT_TRUE(index) << index.error();
  const std::regex meta(R"re(<meta\s+http-equiv="Content-Security-Policy"\s+content="([^"]*)")re");
  std::smatch found;
  ASSERT_TRUE(std::regex_search(*index, found, meta)) << "ui/index.html has no policy";
  EXPECT_EQ(found[1].str(), kContentSecurityPolicy);
  EXPECT_EQ(index->find("<script>"), std::string::npos) << "an inline script would need a hash in the policy";
}

}  // namespace
}  // namespace kiln
