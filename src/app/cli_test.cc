/*
 * Exercises run_cli end to end with string streams: usage and argument errors, tools that cannot
 * be found, secrets read from standard input, and the long commands that wait for their done
 * event. Most runs use this machine's tools with HOME pointed at a fresh temporary folder and a
 * MemorySecretStore. That way saved settings and stored secrets can be checked without touching
 * the user's own.
 */
#include "app/cli.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/json.h"
#include "tests/support/flash_fixture.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

using kiln::testing::FlashFixture;
using kiln::testing::MemorySecretStore;
using kiln::testing::ScopedEnv;
using kiln::testing::TempDir;

struct CliRun {
  int status;
  std::string out;
  std::string err;
};

// Feeds `input` as standard input and returns the exit status with everything written to each
// stream.
CliRun cli(const std::vector<std::string>& args, const CliMachine& machine, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  const int status = run_cli(args, machine, in, out, err);
  return {status, out.str(), err.str()};
}

// Uses this machine's tools and the process environment, so a test that touches settings sets HOME
// before calling it.
CliRun cli(const std::vector<std::string>& args, const std::string& input = "") {
  MemorySecretStore secrets;
  return cli(args, CliMachine{Tools::for_this_machine(), ProcessEnvironment::read(), secrets}, input);
}

TEST(Cli, CatalogPrintsTheFiveEntriesAsOneReply) {
  TempDir home;
  ScopedEnv env("HOME", home.path().c_str());
  const auto run = cli({"catalog"});
  EXPECT_EQ(run.status, 0);
  // Parsing the whole output as one JSON value also checks that this sync command printed a single
  // line and no events.
  const json reply = json::parse(run.out);
  ASSERT_TRUE(reply.contains("ok"));
  ASSERT_EQ(reply["ok"].size(), 5u);
  EXPECT_EQ(reply["ok"][3]["status"], "download");
}

// Builds the exact line run_cli prints for an error reply, newline included.
std::string error_line(const std::string& message) { return compact(ordered_json{{"error", message}}) + "\n"; }

TEST(Cli, ErrorsAreRepliesWithExitStatusOne) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string out;
    std::string err_start;
  };
  // Each case pins the whole of `out`, so the error line must be the only output. The byte
  // positions are the offsets the JSON parser reports.
  const Case cases[] = {
      {{"no_such_command"}, "", error_line("command no_such_command not found"), ""},
      // Malformed JSON is a reply like any other, and never echoes what was given.
      {{"catalog", "{not json"}, "", error_line("the arguments are not valid JSON (error at byte 3)"), ""},
      {{"save_settings", "-"},
       R"({"input":{"luks_passphrase":"hunter2-secret")",
       error_line("the arguments are not valid JSON (error at byte 45)"),
       ""},
      {{"catalog", "-"}, "", error_line("the arguments are not valid JSON (error at byte 1)"), ""},
      // Usage errors stay on standard error.
      {{}, "", "", "usage: kilnpress call <command> [<json-args> | -]"},
      {{"catalog", "{}", "extra"}, "", "", "usage: kilnpress call"},
  };
  for (const auto& c : cases) {
    const auto run = cli(c.args, c.input);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.out);
    // Usage text is checked only by its start, so the examples after it may change without failing
    // this.
    EXPECT_TRUE(run.err.starts_with(c.err_start)) << run.err;
  }
}

TEST(Cli, ToolsThatCannotBeHadAreTheReplyToEveryCommand) {
  TempDir dir;
  MemorySecretStore secrets;
  // A tools folder that does not exist makes machine.tools an error, which run_cli prints before
  // sweeping or parsing anything.
  const CliMachine machine{Tools::installed_in(dir / "libexec/kilnpress"), ProcessEnvironment{.home = dir.path()},
                           secrets};
  const auto run = cli({"catalog"}, machine);
  EXPECT_EQ(run.status, 1);
  const std::string reply = json::parse(run.out).value("error", "");
  EXPECT_TRUE(reply.starts_with("the helper programs' folder " + dir / "libexec/kilnpress" + " is missing")) << run.out;
}

TEST(Cli, ArgumentsFromStandardInputKeepSecretsOffTheCommandLine) {
  TempDir home;
  ScopedEnv env("HOME", home.path().c_str());
  MemorySecretStore secrets;
  const auto run =
      cli({"save_settings", "-"}, CliMachine{Tools::for_this_machine(), ProcessEnvironment::read(), secrets},
          R"({"input":{"prefs":{"remember":true},"luks_passphrase":"from-standard-input"}})");
  EXPECT_EQ(run.status, 0) << run.out;
  // has_luks in the reply and the stored item together show that the passphrase read from standard
  // input reached the secret store.
  EXPECT_EQ(json::parse(run.out)["ok"]["has_luks"], true);
  EXPECT_EQ(secrets.items["luks_passphrase"], "from-standard-input");
}

// Writes over the stack below the caller, where the frames of the calls it
// made have been: a thread still writing into one of them collides with this
// under ThreadSanitizer.
[[gnu::noinline]] void overwrite_returned_frames() {
  // volatile keeps the compiler from dropping the 256 KiB of zeroing, whose result is never read.
  volatile char frames[256 * 1024];
  for (auto& byte : frames) byte = 0;
}

TEST(Cli, AFlashEndsWithItsThreadBeforeTheCommandReturns) {
  // The flash thread still runs after "flash-done"; the command line must
  // not return, destroying what the thread uses, before it has ended.
  FlashFixture f;
  // 300,000 bytes give the flash real data to copy, and the device is later compared with them
  // byte for byte.
  const std::string image(300'000, 'k');
  f.add_image("Tovrin-Server-Intel-44-0.3.2-unattended.iso", image);
  const auto run = cli({"flash_image", R"({"imageId":"tovrin-zephra-intel","device":"/dev/disk0"})"},
                       CliMachine{f.app->tools, ProcessEnvironment{.home = f.home}, f.secrets, nullptr, f.dir / "scratch"});
  // Runs after run_cli has returned; a flash thread still using the stack frames of run_cli's
  // calls would race with these writes.
  overwrite_returned_frames();
  EXPECT_EQ(run.status, 0) << run.out;
  // flash_image replies null once the flash has started; the done event that follows carries its
  // success flag.
  EXPECT_NE(run.out.find(R"({"ok":null})"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(R"({"event":"flash-done","payload":{"success":true,)"), std::string::npos) << run.out;
  EXPECT_EQ(f.device_bytes(), image);
}

TEST(Cli, ADownloadStaysUntilItsDoneEventAndAFailedOneExitsWithOne) {
  TempDir home;
  MemorySecretStore secrets;
  const auto run = cli({"download_image", R"({"imageId":"tovrin-linux-legion5"})"},
                       CliMachine{Tools::for_this_machine(), ProcessEnvironment{.home = home.path()}, secrets});
  // This image has no approved download, so the done event reports failure and run_cli exits 1
  // only after receiving it.
  EXPECT_EQ(run.status, 1);
  // The reply and the done event race; both are printed, each once.
  const std::string reply = R"({"ok":null})"
                            "\n";
  const std::string done = R"({"event":"download-done","payload":{"image_id":"tovrin-linux-legion5","success":false,)"
                           R"("message":"this image has no approved release download"}})"
                           "\n";
  // Both lines pass through the sink's lock, so each stays whole whichever is printed first.
  EXPECT_TRUE(run.out == reply + done || run.out == done + reply) << run.out;
}

}  // namespace
}  // namespace kiln
