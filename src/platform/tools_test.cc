#include "platform/tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kiln {
namespace {

TEST(Tools, OptionalToolsAreSearchedInOrder) {
  const auto root = std::filesystem::path(::testing::TempDir()) / "optional-tools";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "first");
  std::filesystem::create_directories(root / "second");
  std::ofstream(root / "second" / "xz") << "";
  std::ofstream(root / "first" / "xz") << "";
  std::ofstream(root / "second" / "pv") << "";

  Tools tools;
  tools.optional_tool_dirs = {(root / "first").string(), (root / "second").string()};
  EXPECT_EQ(tools.find_optional("xz"), (root / "first" / "xz").string());
  EXPECT_EQ(tools.find_optional("pv"), (root / "second" / "pv").string());
  EXPECT_EQ(tools.find_optional("op"), std::nullopt);
}

TEST(Tools, StandinsComeFromOneFolder) {
  const Tools tools = Tools::with_standins("/opt/kiln/standins");
  EXPECT_EQ(tools.diskutil, "/opt/kiln/standins/diskutil");
  EXPECT_EQ(tools.authopen, "/opt/kiln/standins/authopen");
  EXPECT_EQ(tools.shasum, "/usr/bin/shasum");
}

}  // namespace
}  // namespace kiln
