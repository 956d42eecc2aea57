/*
 * Checks open_main with a fake xdg-open for the addresses it hands over, the notes and refusals it
 * gives without one, and the built standin reached through Tools. The opener is started and not
 * waited for. The hand-over test therefore polls the fake's record until all calls appear or a
 * time limit passes.
 */
#include "standins/open_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "platform/process.h"
#include "platform/tools.h"
#include "tests/support/fake_program.h"
#include "tests/support/temp_dir.h"

namespace kiln::standin {
namespace {

using kiln::testing::FakeProgram;
using kiln::testing::ScopedEnv;
using kiln::testing::TempDir;
using namespace std::chrono_literals;

constexpr const char* kSettingsPane =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_RemovableVolume";
// Must match the tool's note character for character, since the tests compare whole error output.
const std::string kSettingsNote = std::string("open: no system settings pane for ") + kSettingsPane +
                                  " on this system; that macOS permission does not apply on Linux, where a write to "
                                  "a drive asks for an administrator's password instead\n";

// The opener is started, not waited for: its record appears when it has run.
FakeProgram::Calls calls_within(const FakeProgram& program, std::size_t expected, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto calls = program.calls();
  // Polls every 20 ms; on timeout it returns the calls seen so far, and the caller's comparison
  // then fails.
  while (calls.size() < expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
    calls = program.calls();
  }
  return calls;
}

TEST(OpenTool, HandsWebAndFileAddressesToTheDesktopOpener) {
  TempDir dir;
  FakeProgram xdg_open(dir.path(), "xdg-open");
  xdg_open.otherwise({});
  // The upper-case scheme checks that the scheme match ignores case.
  const std::vector<std::string> addresses = {"https://kilnpress.example/help?page=1", "HTTP://kilnpress.example",
                                              "file:///tmp/readme.html"};
  for (const auto& address : addresses) {
    std::ostringstream err;
    EXPECT_EQ(open_main({address}, xdg_open.path(), err), 0) << address;
    EXPECT_EQ(err.str(), "") << address;
  }
  FakeProgram::Calls expected;
  // Each call is recorded with only the address, the opener path not included.
  for (const auto& address : addresses) expected.push_back({address});
  auto calls = calls_within(xdg_open, expected.size(), 10s);
  std::sort(calls.begin(), calls.end());  // started together, they may finish in any order
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(calls, expected);
}

TEST(OpenTool, NotesWhatItCannotShowAndRefusesTheRest) {
  // An opener that cannot start: any attempt to use it shows as a failure.
  const std::optional<std::string> unusable = "/nonexistent/xdg-open";
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> opener;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{kSettingsPane}, unusable, 0, kSettingsNote},
      {{kSettingsPane}, std::nullopt, 0, kSettingsNote},
      {{"https://kilnpress.example/help"}, std::nullopt, 0,
       "open: no desktop session to show https://kilnpress.example/help; open it in a browser yourself\n"},
      {{"mailto:help@kilnpress.example"}, unusable, 1, "open: nothing here opens mailto:help@kilnpress.example\n"},
      {{"/etc/passwd"}, unusable, 1, "open: nothing here opens /etc/passwd\n"},
      {{"https://kilnpress.example"}, unusable, 1,
       "open: could not start /nonexistent/xdg-open: No such file or directory\n"},
      {{}, unusable, 1, "usage: open <address>\n"},
      {{"https://a.example", "https://b.example"}, unusable, 1, "usage: open <address>\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream err;
    EXPECT_EQ(open_main(c.args, c.opener, err), c.status) << c.err;
    EXPECT_EQ(err.str(), c.err);
  }
}

TEST(OpenTool, TheToolTableFindsItAmongTheBuiltStandins) {
  // Clearing both display variables keeps the run from depending on a desktop session on the test
  // machine.
  ScopedEnv no_x("DISPLAY", nullptr), no_wayland("WAYLAND_DISPLAY", nullptr);
  ProcessOptions options;
  options.err = Output::kCapture;
  auto done = run({Tools::for_this_machine().value().open, kSettingsPane}, options);
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_TRUE(done->status.success()) << done->status.describe();
  EXPECT_EQ(done->err, kSettingsNote);
}

}  // namespace
}  // namespace kiln::standin
