/*
 * Tests run_wifi_test and wifi_test_on_worker against scripted tools. Rig points Tools at two
 * FakePrograms for networksetup and system_profiler, whose answers come from a Script, and records
 * the calls each receives and the phase events sent to a RecordingSink. ScriptedRunner replaces
 * the real runner when a test needs to see the time limit given to each call, the thread it ran
 * on, or a runner that throws; it moves a fake clock by each step's duration. The password tests
 * check the result, the events and, through /proc, the command lines of child processes for the
 * password text.
 */
#include "wifitest/wifi_test.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "base/files.h"
#include "tests/support/fake_program.h"
#include "tests/support/memory_secret_store.h"
#include "tests/support/recording_sink.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

using namespace std::chrono_literals;
using testing::FakeProgram;
using testing::MemorySecretStore;
using testing::RecordingSink;
using testing::TempDir;
using Calls = FakeProgram::Calls;

// Distinctive enough that no tool text contains it by chance.
const std::string kPassword = "Kiln-\xcf\x80-7731-hunter";

// Lists an Ethernet port on en0 before the named port, so a test passes only if the Wi-Fi device
// is found by its port name, not by taking the first device listed.
std::string port_listing(const std::string& wifi_port, const std::string& device) {
  return "\nHardware Port: Ethernet\nDevice: en0\nEthernet Address: 3c:22:fb:00:00:01\n\n"
         "Hardware Port: " +
         wifi_port + "\nDevice: " + device + "\nEthernet Address: 3c:22:fb:00:00:02\n\nVLAN Configurations\n";
}

// Builds a system_profiler JSON report with one interface, en7, whose other-local-networks list
// holds one entry per name. The classification cases decide between not-in-range and the other
// outcomes by whether "Cafe" appears in this list.
std::string profiler_report(const std::vector<std::string>& names) {
  ordered_json others = ordered_json::array();
  for (const auto& name : names) others.push_back({{"_name", name}, {"spairport_signal_noise", "-61 dBm / -92 dBm"}});
  return ordered_json{{"SPAirPortDataType",
                       {{{"spairport_airport_interfaces",
                          {{{"_name", "en7"}, {"spairport_airport_other_local_wireless_networks", others}}}}}}}}
      .dump(2);
}

// Besides collecting payloads, this fails the calling test if any recorded event has a name other
// than "wifi-test-phase".
std::vector<ordered_json> phases(const RecordingSink& events) {
  std::vector<ordered_json> out;
  for (const auto& e : events.events()) {
    EXPECT_EQ(e.name, "wifi-test-phase");
    out.push_back(e.payload);
  }
  return out;
}

ordered_json phase(const std::string& name, const std::string& ssid) { return {{"phase", name}, {"ssid", ssid}}; }

// What the scripted tools answer; by default the Mac is on "Home", sees
// "Cafe", joins it and switches back.
struct Script {
  FakeProgram::Answer listing{port_listing("Wi-Fi", "en7")};
  FakeProgram::Answer current{"Current Wi-Fi Network: Home\n"};
  FakeProgram::Answer report{profiler_report({"Home", "Cafe"})};
  // An empty answer with no status given stands for a quiet, successful run; the classification
  // and switch-back cases override join and back.
  FakeProgram::Answer join{""};
  FakeProgram::Answer back{""};
};

// Scripted networksetup and system_profiler in a folder of their own.
struct Rig {
  // The "Home" rule lets the switch back get its own answer, separate from the join. Joins are
  // matched with two or three arguments after the device: an open join and a join with a password.
  explicit Rig(const Script& s = {})
      : networksetup(dir.path(), "networksetup"), profiler(dir.path(), "system_profiler") {
    tools.networksetup = networksetup.path();
    tools.system_profiler = profiler.path();
    networksetup.on({"-listallhardwareports"}, s.listing);
    networksetup.on({"-getairportnetwork", "*"}, s.current);
    networksetup.on({"-setairportnetwork", "*", "Home"}, s.back);
    networksetup.on({"-setairportnetwork", "*", "*"}, s.join);
    networksetup.on({"-setairportnetwork", "*", "*", "*"}, s.join);
    profiler.on({"SPAirPortDataType", "-json"}, s.report);
  }

  // A fresh context is built on each call from the rig's current tools and limits, so a test may
  // change either before calling. Calls and events build up across calls on the same rig.
  WifiTestResult test(const std::string& ssid, std::optional<std::string> password = kPassword) {
    WifiTestContext context{tools, events, runner};
    context.limits = limits;
    return run_wifi_test(context, ssid, std::move(password));
  }

  // dir is declared first so it is constructed before the two FakePrograms, whose constructors use
  // dir.path(). Members are initialised in declaration order, whatever order the initialiser list
  // shows.
  TempDir dir;
  FakeProgram networksetup;
  FakeProgram profiler;
  Tools tools;
  RecordingSink events;
  PollingRunner runner;
  WifiTestLimits limits;
};

// The restoring phase carries the previous network's name ("Home"), not the tested one. The
// password goes only to the join, as its last argument.
TEST(WifiTestFlow, JoinsTheNetworkThenSwitchesBack) {
  Rig rig;
  const auto result = rig.test("Cafe");

  EXPECT_EQ(result.to_json(), (ordered_json{{"outcome", "success"},
                                            {"message", "Connected — password works."},
                                            {"previous", "Home"},
                                            {"restored", true}}));
  EXPECT_EQ(rig.networksetup.calls(), (Calls{{"-listallhardwareports"},
                                             {"-getairportnetwork", "en7"},
                                             {"-setairportnetwork", "en7", "Cafe", kPassword},
                                             {"-setairportnetwork", "en7", "Home"}}));
  EXPECT_EQ(rig.profiler.calls(), (Calls{{"SPAirPortDataType", "-json"}}));
  EXPECT_EQ(phases(rig.events), (std::vector<ordered_json>{phase("scanning", "Cafe"), phase("connecting", "Cafe"),
                                                           phase("restoring", "Home")}));
}

// Without a password the join has three arguments: device and name, with no empty password in the
// fourth place.
TEST(WifiTestFlow, AnOpenNetworkIsJoinedWithoutAPasswordArgument) {
  Rig rig;
  EXPECT_EQ(rig.test("Cafe", std::nullopt).outcome, Outcome::kSuccess);
  EXPECT_EQ(rig.networksetup.calls().at(2), (std::vector<std::string>{"-setairportnetwork", "en7", "Cafe"}));
}

// 0 and 33 characters are refused before any event or tool call. Since those runs made no calls,
// at(2) below is the third call of the 32-character run: the join, showing 32 is accepted.
TEST(WifiTestFlow, ANameThatIsEmptyOrTooLongEndsTheTestBeforeAnything) {
  Rig rig;
  for (const std::string& name : {std::string(), std::string(33, 'n')}) {
    EXPECT_EQ(rig.test(name).to_json(), (ordered_json{{"outcome", "error"},
                                                      {"message", "The test failed: enter the network name first"},
                                                      {"previous", nullptr},
                                                      {"restored", nullptr}}))
        << name.size();
  }
  EXPECT_TRUE(rig.events.events().empty());
  EXPECT_TRUE(rig.networksetup.calls().empty());
  EXPECT_TRUE(rig.profiler.calls().empty());

  const std::string longest(32, 'n');
  EXPECT_EQ(rig.test(longest).outcome, Outcome::kSuccess);
  EXPECT_EQ(rig.networksetup.calls().at(2),
            (std::vector<std::string>{"-setairportnetwork", "en7", longest, kPassword}));
}

// Traced by the cases: "Could not find network" means not in range whatever the report says, and
// -3900 means a rejected password. "Failed to join" with exit 0 depends on the report: rejected
// when Cafe is listed, not in range when it is absent. Any other "Failed" line is an error quoting
// that first line. A silent failure is an unknown error when Cafe is listed, when names are
// withheld, or when the profiler cannot start. It is not in range when the report cannot be read.
TEST(WifiTestFlow, ClassifiesWhatTheJoinSaidAgainstTheProfilersReport) {
  struct Case {
    const char* name;
    FakeProgram::Answer join;
    FakeProgram::Answer report;
    bool profiler_runs;
    Outcome outcome;
    std::string message;
  };
  const std::string not_here =
      "This Mac can't see “Cafe” (it may be a 5 GHz network out of range). Choose Save anyway to have the installer "
      "try it.";
  const std::string unknown = "The test failed for an unknown reason.";
  const auto listed = profiler_report({"Home", "Cafe"});
  const auto others_only = profiler_report({"Home", "Lab"});
  const auto withheld = profiler_report({"<redacted>", "Home"});
  const Case cases[] = {
      {"not found, whatever the status",
       {"Could not find network Cafe.\n", 0},
       listed,
       true,
       Outcome::kNotInRange,
       not_here},
      {"error code -3900 on standard error",
       {"", 1, "Error: -3900\n"},
       listed,
       true,
       Outcome::kWrongPassword,
       "The password was rejected."},
      {"exit 0 with Failed, others listed",
       {"Failed to join network Cafe.\n", 0},
       others_only,
       true,
       Outcome::kNotInRange,
       not_here},
      {"exit 0 with Failed to join, listed",
       {"Failed to join network Cafe.\n", 0},
       listed,
       true,
       Outcome::kWrongPassword,
       "The password was rejected."},
      {"exit 0 with Failed, no more",
       {"Failed: en7 busy\nretry\n", 0},
       listed,
       true,
       Outcome::kError,
       "The test failed: Failed: en7 busy"},
      {"failed, names withheld", {"", 1}, withheld, true, Outcome::kError, unknown},
      {"failed, profiler could not run", {"", 1}, listed, false, Outcome::kError, unknown},
      {"failed, report without networks", {"", 1}, {"not json", 1}, true, Outcome::kNotInRange, not_here},
      {"failed, listed", {"", 1}, listed, true, Outcome::kError, unknown},
  };
  for (const auto& c : cases) {
    // Designated initialisers must follow Script's declaration order, which is why report comes
    // before join.
    Rig rig({.report = c.report, .join = c.join});
    // A path that does not exist under the rig's folder, so system_profiler cannot start at all.
    if (!c.profiler_runs) rig.tools.system_profiler = rig.dir / "absent";
    const auto result = rig.test("Cafe");
    EXPECT_EQ(outcome_name(result.outcome), outcome_name(c.outcome)) << c.name;
    EXPECT_EQ(result.message, c.message) << c.name;
    // The switch back runs whatever the join did.
    EXPECT_EQ(result.restored, std::optional<bool>(true)) << c.name;
  }
}

// "AirPort" is accepted as the Wi-Fi port name. Both a listing with no such port and a failed
// listing lead every later call to use en0.
TEST(WifiTestFlow, FindsTheWifiDeviceOrFallsBackToEn0) {
  struct Case {
    const char* name;
    FakeProgram::Answer listing;
    std::string device;
  };
  const Case cases[] = {
      {"older port name", {port_listing("AirPort", "en3")}, "en3"},
      {"no Wi-Fi port", {"Hardware Port: Ethernet\nDevice: en5\n"}, "en0"},
      {"listing failed", {"", 1, "** Error: not permitted\n"}, "en0"},
  };
  for (const auto& c : cases) {
    Rig rig({.listing = c.listing});
    rig.test("Cafe");
    EXPECT_EQ(rig.networksetup.calls(), (Calls{{"-listallhardwareports"},
                                               {"-getairportnetwork", c.device},
                                               {"-setairportnetwork", c.device, "Cafe", kPassword},
                                               {"-setairportnetwork", c.device, "Home"}}))
        << c.name;
  }
}

// In each case the test does not switch back: no previous network, a withheld name ("<redacted>"),
// a failed query, or already being on the tested network. restored stays none, there are only
// three networksetup calls, and no restoring phase is sent. A withheld name does not count as a
// previous network.
TEST(WifiTestFlow, SwitchesBackOnlyFromAnotherNetwork) {
  struct Case {
    const char* name;
    FakeProgram::Answer current;
    std::optional<std::string> previous;
  };
  const Case cases[] = {
      {"on no network", {"You are not associated with an AirPort network.\n"}, std::nullopt},
      {"name withheld", {"Current Wi-Fi Network: <redacted>\n"}, std::nullopt},
      {"query failed", {"", 1, "Error: en7 is off\n"}, std::nullopt},
      {"already on the tested network", {"Current Wi-Fi Network: Cafe\n"}, "Cafe"},
  };
  for (const auto& c : cases) {
    Rig rig({.current = c.current});
    const auto result = rig.test("Cafe");
    EXPECT_EQ(result.outcome, Outcome::kSuccess) << c.name;
    EXPECT_EQ(result.previous, c.previous) << c.name;
    EXPECT_EQ(result.restored, std::nullopt) << c.name;
    EXPECT_EQ(rig.networksetup.calls().size(), 3u) << c.name;
    EXPECT_EQ(phases(rig.events), (std::vector<ordered_json>{phase("scanning", "Cafe"), phase("connecting", "Cafe")}))
        << c.name;
  }
}

// The switch back counts as restored only with exit 0 and no capitalised "Error" or "Failed" in
// its output. Lower-case "error" and "failed" do not count.
TEST(WifiTestFlow, TheSwitchBackCountsOnlyWhenItSaysNothingWrong) {
  struct Case {
    const char* name;
    FakeProgram::Answer back;
    bool restored;
  };
  const Case cases[] = {
      {"quiet", {""}, true},
      {"lower-case words are not the tool's failure marks", {"no error, nothing failed\n"}, true},
      {"prints Error", {"Error: -3900\n", 0}, false},
      {"prints Failed", {"Failed to join network Home.\n", 0}, false},
      {"exit status", {"", 1}, false},
  };
  for (const auto& c : cases) {
    // A rejected password must not keep the Mac off its own network.
    Rig rig({.join = {"Error: -3900\n", 1}, .back = c.back});
    const auto result = rig.test("Cafe");
    EXPECT_EQ(result.outcome, Outcome::kWrongPassword) << c.name;
    EXPECT_EQ(result.previous, std::optional<std::string>("Home")) << c.name;
    EXPECT_EQ(result.restored, std::optional<bool>(c.restored)) << c.name;
  }
}

// The wrapper sleeps only on the join to "Cafe" and passes every other call, including the switch
// back to "Home", to the scripted fake. With budget 0 the join limit is max(0, 300ms) = 300ms, so
// a 30-second hang must end well within 10 seconds.
TEST(WifiTestFlow, AHungJoinIsKilledAtItsLimitAndTheMacStillSwitchesBack) {
  Rig rig;
  // networksetup that hangs on the join and answers everything else as scripted.
  const std::string hanging = rig.dir.write(
      "hanging-networksetup",
      "#!/bin/sh\nif [ \"$1\" = -setairportnetwork ] && [ \"$3\" = Cafe ]; then exec sleep 30; fi\nexec '" +
          rig.networksetup.path() + "' \"$@\"\n");
  // The wrapper must be executable for the runner to start it.
  ASSERT_EQ(::chmod(hanging.c_str(), 0755), 0);
  rig.tools.networksetup = hanging;
  rig.limits.budget = 0ms;
  rig.limits.join_floor = 300ms;

  const auto began = std::chrono::steady_clock::now();
  const auto result = rig.test("Cafe");
  EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);

  EXPECT_EQ(result.to_json(),
            (ordered_json{{"outcome", "timeout"},
                          {"message", "“Cafe” did not answer within 20 seconds. Move closer or try again."},
                          {"previous", "Home"},
                          {"restored", true}}));
  // The switch back still happens after the kill and reaches the fake through the wrapper's exec,
  // so it shows up in the fake's calls.
  EXPECT_EQ(rig.networksetup.calls().back(), (std::vector<std::string>{"-setairportnetwork", "en7", "Home"}));
}

// The parent of a process, or 0 when it is gone.
pid_t parent_of_process(const std::string& pid) {
  // The command name in /proc/PID/stat is in parentheses and may itself hold spaces or ")", so the
  // last ") " is searched for. Skipping four characters passes ") ", the one-letter state and a
  // space. For "123 (sh) S 45 …" this lands on "45", the parent pid.
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  const auto close = line.rfind(") ");
  return close == std::string::npos ? 0 : std::atoi(line.c_str() + close + 4);
}

// Whether the command line of any process this test started, or they
// started, holds `text` (other tests may run beside this one with their own).
bool some_argv_holds(const std::string& text) {
  // Only entries whose names are all digits are processes.
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    bool ours = false;
    // Climbs the parent chain until it reaches this process or a pid of 1 or less. A vanished
    // process reads as 0 and ends the climb.
    for (pid_t pid = std::atoi(name.c_str()); pid > 1 && !ours; pid = parent_of_process(std::to_string(pid))) {
      ours = pid == ::getpid();
    }
    if (!ours) continue;
    std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
    // cmdline separates arguments with NUL bytes. The search still finds the password within a
    // single argument.
    const std::string argv((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    if (argv.find(text) != std::string::npos) return true;
  }
  return false;
}

// Our stand-in takes the password on standard input: read from /proc while
// the join runs, no command line of the tool (or of what it starts) holds it.
TEST(WifiTestPassword, ReachesAToolThatReadsItFromInputOnNoCommandLine) {
  TempDir dir;
  const std::string got = dir / "got";
  const std::string tool = dir.write("networksetup",
                                     "#!/bin/sh\n"
                                     "case \"$1\" in\n"
                                     "  -listallhardwareports) printf '\\nHardware Port: Wi-Fi\\nDevice: en0\\n' ;;\n"
                                     "  -getairportnetwork) echo 'You are not associated with an AirPort network.' ;;\n"
                                     "  -setairportnetwork) IFS= read -r pw; printf '%s' \"$pw\" > " + got +
                                         "; printf '%s\\n' \"$*\" > " + got + ".argv; sleep 1 ;;\n"
                                         "esac\n");
  ASSERT_EQ(::chmod(tool.c_str(), 0755), 0);
  Tools tools;
  tools.networksetup = tool;
  tools.system_profiler = "/bin/true";
  // With this flag set, the join passes "-" in the password's place, as the argv file checked
  // below shows.
  tools.networksetup_reads_password_from_input = true;
  RecordingSink events;
  PollingRunner runner;
  WifiTestContext context{tools, events, runner};
  // The test runs on another thread so this thread can scan /proc every 20ms until it finishes.
  auto test = std::async(std::launch::async, [&] { return run_wifi_test(context, "Cafe", kPassword); });
  bool seen = false;
  while (test.wait_for(20ms) != std::future_status::ready) seen = seen || some_argv_holds(kPassword);
  test.get();
  EXPECT_FALSE(seen);
  EXPECT_EQ(read_file(got).value_or(""), kPassword);
  EXPECT_EQ(read_file(got + ".argv").value_or(""), "-setairportnetwork en0 Cafe -\n");
}

// Answers from a script and moves a clock by how long each tool "took".
class ScriptedRunner : public ToolRunner {
 public:
  struct Step {
    std::chrono::milliseconds took;
    TimedRun answer;
  };
  ScriptedRunner(std::chrono::steady_clock::time_point& clock, std::vector<Step> steps)
      : clock_(clock), steps_(std::move(steps)) {}

  TimedRun run(std::vector<std::string> argv, std::chrono::milliseconds limit,
               std::optional<std::string> input = {}) override {
    calls.push_back({argv, limit, input});
    threads.push_back(std::this_thread::get_id());
    // fail_with throws before any step is used or the clock moves, after the call and thread are
    // recorded.
    if (fail_with) throw std::runtime_error(*fail_with);
    // Past the end of the script, each call takes no time and gets a default TimedRun.
    const Step step = next_ < steps_.size() ? steps_[next_++] : Step{0ms, {}};
    clock_ += step.took;
    return step.answer;
  }

  struct Call {
    std::vector<std::string> argv;
    std::chrono::milliseconds limit;
    std::optional<std::string> input;
  };
  std::vector<Call> calls;
  std::vector<std::thread::id> threads;
  std::optional<std::string> fail_with;

 private:
  std::chrono::steady_clock::time_point& clock_;
  std::vector<Step> steps_;
  std::size_t next_ = 0;
};

// A run that finished on its own, with the given success flag and output.
TimedRun said(std::string text, bool success = true) {
  return TimedRun{TimedRun::Ending::kFinished, success, std::move(text)};
}

// Worked case "some time used": listing 1s and current network 2s give 3s elapsed. The rest is
// 17s, capped at 8s for the profiler. It takes 3s, so at 6s the join gets max(14s, 6s) = 14s. For
// "join never below its floor", 8s elapsed gives the profiler min(12s, 8s) = 8s. It takes 8s,
// leaving 4s, raised to the 6s floor. The port listing and network query always get 4s, and the
// switch back 8s.
TEST(WifiTestBudget, TheProfilerAndTheJoinShareTwentySecondsFromTheStart) {
  struct Case {
    const char* name;
    std::chrono::milliseconds listing, current, profiler;
    std::chrono::milliseconds profiler_limit, join_limit;
  };
  const Case cases[] = {
      {"instant tools", 0ms, 0ms, 0ms, 8s, 20s},
      {"some time used", 1s, 2s, 3s, 8s, 14s},
      {"profiler gets the rest below its cap", 4s, 9s, 1s, 7s, 6s},
      {"join never below its floor", 4s, 4s, 8s, 8s, 6s},
      {"budget used up by the queries", 10s, 11s, 0ms, 0ms, 6s},
  };
  for (const auto& c : cases) {
    // The clock starts at an arbitrary nonzero point; only differences from it matter.
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    ScriptedRunner runner(now, {{c.listing, said(port_listing("Wi-Fi", "en7"))},
                                {c.current, said("Current Wi-Fi Network: Home\n")},
                                {c.profiler, said(profiler_report({"Cafe"}))},
                                {20s, said("")},
                                {8s, said("")}});
    Tools tools;
    RecordingSink events;
    WifiTestContext context{tools, events, runner, [&now] { return now; }};
    // Time before the test starts (the password lookup) is not counted.
    now += 30s;
    run_wifi_test(context, "Cafe", kPassword);

    ASSERT_EQ(runner.calls.size(), 5u) << c.name;
    EXPECT_EQ(runner.calls[0].limit, 4s) << c.name;
    EXPECT_EQ(runner.calls[1].limit, 4s) << c.name;
    EXPECT_EQ(runner.calls[2].limit, c.profiler_limit) << c.name;
    EXPECT_EQ(runner.calls[3].limit, c.join_limit) << c.name;
    EXPECT_EQ(runner.calls[4].limit, 8s) << c.name;
  }
}

// Each occurrence of the password in tool output is replaced by eight asterisks, so two adjoining
// copies become sixteen. Rejection and success messages are fixed texts and never quote the tool.
// The last check shows the password is still passed to networksetup itself.
TEST(WifiTestPassword, NeverAppearsInTheResultOrTheEvents) {
  struct Case {
    const char* name;
    FakeProgram::Answer join;
    Outcome outcome;
    std::string message;
  };
  const Case cases[] = {
      {"echoed in an error line",
       {"Could not set network with key " + kPassword + " now\n", 1},
       Outcome::kError,
       "The test failed: Could not set network with key ******** now"},
      {"alone on standard error", {"", 1, kPassword + "\n"}, Outcome::kError, "The test failed: ********"},
      {"twice, adjoining", {kPassword + kPassword + "!\n", 1}, Outcome::kError, "The test failed: ****************!"},
      {"echoed with a rejection",
       {"Error: -3900 for " + kPassword + "\n", 1},
       Outcome::kWrongPassword,
       "The password was rejected."},
      {"echoed on success", {"joined with " + kPassword + "\n", 0}, Outcome::kSuccess, "Connected — password works."},
  };
  for (const auto& c : cases) {
    Rig rig({.join = c.join});
    const auto result = rig.test("Cafe");
    EXPECT_EQ(outcome_name(result.outcome), outcome_name(c.outcome)) << c.name;
    EXPECT_EQ(result.message, c.message) << c.name;
    EXPECT_EQ(result.to_json().dump().find(kPassword), std::string::npos) << c.name;
    for (const auto& e : rig.events.events()) EXPECT_EQ(e.payload.dump().find(kPassword), std::string::npos) << c.name;
    // It reaches networksetup, and only as the join's last argument.
    EXPECT_EQ(rig.networksetup.calls().at(2).back(), kPassword) << c.name;
  }
}

// A join that cannot start yields the tool's path and the errno text, with nothing of the
// password.
TEST(WifiTestPassword, AJoinThatCannotStartReportsWithoutIt) {
  Rig rig;
  rig.tools.networksetup = rig.dir / "absent";
  const auto result = rig.test("Cafe");
  EXPECT_EQ(result.message, "The test failed: " + rig.dir / "absent" + ": No such file or directory");
  EXPECT_EQ(result.to_json().dump().find(kPassword), std::string::npos);
}

// A non-empty psk is used as given, and the store is not asked. An empty psk looks up "wifi_psk",
// and a missing or empty saved value means an open join with no password argument. With no script
// steps, the listing finds no Wi-Fi port, so the device is en0. There is no previous network, so
// the join is the fourth runner call, with the tool path first in argv.
TEST(WifiTestWorker, TakesThePasswordFromTheArgumentOrTheSavedOne) {
  struct Case {
    const char* name;
    std::string psk;
    std::optional<std::string> saved;
    std::vector<std::string> join;
    std::vector<std::string> store_calls;
  };
  const Case cases[] = {
      {"given", "given-pw", "saved-pw", {"ns", "-setairportnetwork", "en0", "Cafe", "given-pw"}, {}},
      {"saved", "", "saved-pw", {"ns", "-setairportnetwork", "en0", "Cafe", "saved-pw"}, {"get wifi_psk"}},
      {"none: an open network", "", std::nullopt, {"ns", "-setairportnetwork", "en0", "Cafe"}, {"get wifi_psk"}},
      {"saved but empty", "", "", {"ns", "-setairportnetwork", "en0", "Cafe"}, {"get wifi_psk"}},
  };
  for (const auto& c : cases) {
    auto now = std::chrono::steady_clock::now();
    ScriptedRunner runner(now, {});
    Tools tools;
    tools.networksetup = "ns";
    RecordingSink events;
    MemorySecretStore secrets;
    if (c.saved) secrets.items["wifi_psk"] = *c.saved;
    const auto result = wifi_test_on_worker(WifiTestContext{tools, events, runner}, secrets, "Cafe", c.psk);
    ASSERT_TRUE(result.ok()) << c.name << ": " << result.error();
    ASSERT_GE(runner.calls.size(), 4u) << c.name;
    EXPECT_EQ(runner.calls[3].argv, c.join) << c.name;
    EXPECT_EQ(secrets.calls, c.store_calls) << c.name;
    // The caller's thread only waits.
    EXPECT_NE(runner.threads.front(), std::this_thread::get_id()) << c.name;
  }
}

// An exception thrown inside the worker becomes a failed Result, with "Wi-Fi test crashed: "
// followed by the exception's message.
TEST(WifiTestWorker, AWorkerThatDoesNotCompleteFailsTheCommand) {
  auto now = std::chrono::steady_clock::now();
  ScriptedRunner runner(now, {});
  runner.fail_with = "out of descriptors";
  Tools tools;
  RecordingSink events;
  MemorySecretStore secrets;
  const auto result = wifi_test_on_worker(WifiTestContext{tools, events, runner}, secrets, "Cafe", "pw");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Wi-Fi test crashed: out of descriptors");
}

}  // namespace
}  // namespace kiln
