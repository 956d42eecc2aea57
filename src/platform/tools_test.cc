#include "platform/tools.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/support/temp_dir.h"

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

// A folder of stand-ins, each an executable file, as an installation leaves it.
void install_standins(const kiln::testing::TempDir& dir, const std::string& folder) {
  for (const char* name : {"diskutil", "authopen", "newfs_msdos", "hdiutil", "system_profiler", "networksetup", "open",
                           "shasum", "head"}) {
    ::chmod(dir.write(folder + "/" + name, "#!/bin/sh\n").c_str(), 0755);
  }
}

TEST(Tools, InstalledStandinsAreTakenFromTheirFolder) {
  kiln::testing::TempDir dir;
  install_standins(dir, "libexec/kilnpress");
  const auto tools = Tools::installed_in(dir / "libexec/kilnpress");
  ASSERT_TRUE(tools) << tools.error();
  EXPECT_EQ(tools->diskutil, dir / "libexec/kilnpress/diskutil");
  EXPECT_EQ(tools->shasum, dir / "libexec/kilnpress/shasum");  // ours, not Perl's
}

TEST(Tools, AnUnusableStandinsFolderIsAnErrorNamingIt) {
  struct Case {
    std::string name;
    std::function<void(const kiln::testing::TempDir&)> damage;
    std::string detail;
  };
  const Case cases[] = {
      {"missing", [](const auto& dir) { std::filesystem::remove_all(dir / "kp"); }, "is missing"},
      {"a file",
       [](const auto& dir) {
         std::filesystem::remove_all(dir / "kp");
         dir.write("kp", "");
       },
       "is not a folder"},
      {"a program gone", [](const auto& dir) { std::filesystem::remove(dir / "kp/authopen"); }, "no runnable authopen"},
      {"a program not executable", [](const auto& dir) { ::chmod((dir / "kp/hdiutil").c_str(), 0644); },
       "no runnable hdiutil"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kiln::testing::TempDir dir;
    install_standins(dir, "kp");
    c.damage(dir);
    const auto tools = Tools::installed_in(dir / "kp");
    ASSERT_FALSE(tools);
    EXPECT_NE(tools.error().find("the helper programs' folder " + dir / "kp"), std::string::npos) << tools.error();
    EXPECT_NE(tools.error().find(c.detail), std::string::npos) << tools.error();
    EXPECT_NE(tools.error().find("reinstall Brenlowe Kiln Press"), std::string::npos) << tools.error();
  }
}

}  // namespace
}  // namespace kiln
