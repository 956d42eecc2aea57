// Flashes onto real loop devices through the built stand-ins: the command
// line end to end, with a second program's flash refused meanwhile, and the
// flash thread without a meter and from an .xz image. They need root and skip with the reason elsewhere; CI runs them.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "app/app.h"
#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "flash/flash_request.h"
#include "flash/flash_thread.h"
#include "flash/verify_stick.h"
#include "platform/disk_lock.h"
#include "platform/process.h"
#include "tests/support/find_process.h"
#include "tests/support/flash_fixture.h"
#include "tests/support/loop_stick.h"
#include "tests/support/memory_secret_store.h"
#include "tests/support/recording_sink.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace kiln {
namespace {

using kiln::testing::Attached;
using kiln::testing::MemorySecretStore;
using kiln::testing::process_with;
using kiln::testing::RecordingSink;
using kiln::testing::ScopedEnv;
using kiln::testing::sha256_hex;
using kiln::testing::pattern_bytes;
using kiln::testing::TempDir;

// Relative to the test's folder: under the home that both HOME and each App's ProcessEnvironment
// point at, so images and build records written here land in that home's image cache.
const std::string kCache = "home/Library/Caches/network.marrowick.kilnpress/images/";
// The file name each build record gives as out_iso; the tests ask for it by the image id
// "tovrin-zephra-intel".
const std::string kZephra = "Tovrin-Server-Intel-44-0.3.2-unattended.iso";

// Each test gets its own folder and a stick file attached as a loop device, with HOME and
// KILNPRESS_TEST_LOOP_DRIVES set for its life; members go in reverse order, so the stick is
// detached before the variables are restored and the folder is removed.
class FlashOnLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loop devices need root; elsewhere the test is skipped and the reason is reported.
    if (const auto why = kiln::testing::loop_skip_reason(); !why.empty()) GTEST_SKIP() << why;
    // 24 << 20 is 25,165,824 zero bytes: room for the 16,000,000-byte image, and zeros let a test
    // show that nothing was written.
    std::ofstream(stick_file_, std::ios::binary) << std::string(24 << 20, '\0');
    // Attached only once the file has its full size, so the loop device covers all of it.
    stick_ = std::make_unique<Attached>(stick_file_);
  }

  // Reads the backing file rather than the device and keeps the first `count` bytes; an unreadable
  // file gives "", so a comparison fails instead of throwing.
  std::string stick_bytes(std::size_t count) const { return read_file(stick_file_).value_or("").substr(0, count); }
  // "" until some flash or check has written the ledger.
  std::string ledger() const {
    return read_file(dir_ / "home/Library/Application Support/network.marrowick.kilnpress/burn-ledger.jsonl")
        .value_or("");
  }

  // Flashes `compressed` as an .xz image onto the stick with xz but no pv
  // (no meter), straight through the flash thread; answers its events.
  std::vector<RecordingSink::Event> flash_unmetered_xz(const std::string& compressed) {
    // Creates the file empty and answers its path; the compressed bytes are then written over it
    // through a binary stream.
    const std::string path = dir_.write(kCache + "image.raw.xz", "");
    std::ofstream(path, std::ios::binary) << compressed;
    // A folder holding xz and nothing else, so xz is found but pv is not. Each test may call this
    // once: a second call would find the link already there, and create_symlink would throw.
    std::filesystem::create_directories(dir_ / "optional");
    std::filesystem::create_symlink("/usr/bin/xz", dir_ / "optional/xz");
    RecordingSink events;
    MemorySecretStore secrets;
    // Only the home is given; this App keeps its default temp folder.
    App app(Tools::for_this_machine().value(), events, secrets, ProcessEnvironment{.home = dir_ / "home"});
    app.tools.optional_tool_dirs = {dir_ / "optional"};
    // Scratch files in the test's own folder, away from the machine's shared ones that other tests
    // use at the same time.
    app.flash.use_scratch_folder(dir_.path());
    FlashJob job;
    job.iso_name = "image.raw.xz";
    job.version = "0.1.0";
    job.device = stick_->device();
    job.image_path = path;
    job.image_id = "tovrin-zephra-intel";
    // The events are answered right after this call, so the flash has ended by the time it
    // returns.
    run_flash(app.flash_context(), job);
    return events.events();
  }

  // Declared first: the stick path and both variables below are built from it.
  TempDir dir_;
  std::string stick_file_ = dir_ / "stick.img";
  ScopedEnv home_{"HOME", (dir_ / "home").c_str()};
  // Only this file's loop device counts as a drive; tests that need a second stick list both files
  // instead.
  ScopedEnv drives_{"KILNPRESS_TEST_LOOP_DRIVES", stick_file_.c_str()};
  std::unique_ptr<Attached> stick_;
};

// Both use the machine's scratch files in /tmp, so they are one test: ctest
// would otherwise run them side by side.
TEST_F(FlashOnLoop, CommandLineFlashWritesVerifiesAndRecordsWhileASecondProgramIsRefused) {
  // 16 MB at a slow stick's 3 MB/s: long enough for percentages and a speed.
  ScopedEnv rate("KILNPRESS_TEST_LOOP_WRITE_RATE", "3000000");
  // A second stick for the refused program; it must stay all zeros.
  const std::string other_file = dir_ / "other.img";
  std::ofstream(other_file, std::ios::binary) << std::string(24 << 20, '\0');
  Attached other(other_file);
  // Lists both files, so the second program's request names a drive it may use.
  ScopedEnv both("KILNPRESS_TEST_LOOP_DRIVES", (stick_file_ + "," + other_file).c_str());
  // At 3,000,000 bytes a second, writing 16,000,000 bytes takes about 5.3 s.
  const std::string image = pattern_bytes(16'000'000, 7);
  dir_.write(kCache + kZephra, image);
  // The build record's sha256 is what the ledger entry must carry once the flash is done.
  dir_.write(kCache + "build-record-1.json",
             ordered_json{{"out_iso", kZephra}, {"out_sha256", sha256_hex(image)}, {"version", "0.3.2"}}.dump());
  // The kilnpress binary built beside the tests.
  const std::string binary = executable_dir() + "/kilnpress";  // built beside the tests
  const auto request = [](const Attached& stick) {
    return ordered_json{{"imageId", "tovrin-zephra-intel"}, {"device", stick.device()}}.dump();
  };

  // Started without waiting: the test works on it while it runs.
  auto first = Process::start({binary, "call", "flash_image", request(*stick_)});
  ASSERT_TRUE(first.ok()) << first.error();
  // Held in its read-back, the first flash must lose nothing to a second
  // program flashing another stick: not its scratch files, not its verdict.
  const auto reader = process_with(std::string("authopen") + '\0' + "--expected-bytes" + '\0' +
                                   std::to_string(image.size()) + '\0' + stick_->raw_device() + '\0');
  // The read-back is told apart from the writer by its arguments: --expected-bytes and the raw
  // device, with no -w. If none is seen, the first flash's output is shown to say why.
  ASSERT_TRUE(reader.has_value()) << "no read-back seen; the flash said:\n" << (*first)->wait()->out;
  ::kill(*reader, SIGSTOP);
  // Runs to its end while the first flash's read-back is stopped by SIGSTOP.
  const auto second = run({binary, "call", "flash_image", request(other)});
  ASSERT_TRUE(second.ok()) << second.error();
  // Refused with exit code 1 and one JSON error line on stdout.
  EXPECT_EQ(second->status.code, 1);
  EXPECT_EQ(second->out, R"({"error":"Another flash is still running; wait for it to finish, then click Flash again."})"
                         "\n");
  // The first flash's meter file in /tmp outlives the refused program.
  EXPECT_TRUE(std::filesystem::exists("/tmp/brenlowe-kiln-press.pv"));
  // Its first MiB is still zeros: the refusal wrote nothing.
  EXPECT_EQ(read_file(other_file)->substr(0, 1 << 20), std::string(1 << 20, '\0'));
  ::kill(*reader, SIGCONT);

  // Waited for only after SIGCONT; a stopped read-back would never end.
  auto ran = (*first)->wait();
  ASSERT_TRUE(ran.ok()) << ran.error();
  EXPECT_TRUE(ran->status.success()) << ran->out;

  // Each stdout line is JSON: the one with "ok" is the call's reply, and every other line is an
  // event with its payload.
  std::vector<std::string> names;
  std::vector<json> payloads;
  bool replied = false;
  const std::string output = ran->out;
  for (const auto line : lines(output)) {
    const json parsed = json::parse(line);
    if (parsed.contains("ok")) {
      replied = true;
      continue;
    }
    names.push_back(parsed["event"]);
    payloads.push_back(parsed["payload"]);
  }
  EXPECT_TRUE(replied);
  ASSERT_FALSE(names.empty());
  // Answers the first index that matches, or -1; a -1 fails the ordering checks below.
  const auto index_of = [&](const std::function<bool(std::size_t)>& wanted) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (wanted(i)) return static_cast<long>(i);
    }
    return -1L;
  };
  // The order wanted is: write phase, then a metered "Writing… " line, then a speed, then the
  // verify phase.
  const long write_phase =
      index_of([&](auto i) { return names[i] == "flash-phase" && payloads[i]["phase"] == "write"; });
  const long metered = index_of([&](auto i) {
    return names[i] == "flash-progress" && payloads[i]["percent"].is_number() &&
           std::string(payloads[i]["line"]).starts_with("Writing… ");
  });
  const long speed = index_of([&](auto i) { return names[i] == "write-speed"; });
  const long verify_phase =
      index_of([&](auto i) { return names[i] == "flash-phase" && payloads[i]["phase"] == "verify"; });
  EXPECT_GE(write_phase, 0);
  EXPECT_GT(metered, write_phase) << output;
  EXPECT_GT(speed, metered);
  EXPECT_GT(verify_phase, speed);
  // Guards the lookup so that index -1 is never used.
  if (speed >= 0) {
    // At 3 MB/s the stick must be classed "slow".
    EXPECT_EQ(payloads[speed]["tier"], "slow") << payloads[speed];
  }
  EXPECT_EQ(names.back(), "flash-done");
  EXPECT_EQ(payloads.back()["success"], true) << payloads.back()["message"];
  EXPECT_TRUE(std::regex_match(std::string(payloads.back()["message"]),
                               std::regex("Flash complete — read-back verified, bootable USB written\\. Slow card: "
                                          "\\d\\.\\d MB/s sustained write\\.")))
      << payloads.back()["message"];

  // Only the image's length is compared; the rest of the stick stays zeros.
  EXPECT_EQ(sha256_hex(stick_bytes(image.size())), sha256_hex(image));
  const std::string text = ledger();
  ASSERT_EQ(lines(text).size(), 1u);
  const json entry = json::parse(lines(text)[0]);
  EXPECT_EQ(entry["device"], stick_->device());
  EXPECT_EQ(entry["result"], "success");
  EXPECT_EQ(entry["sha256"], sha256_hex(image));
}

// A 2 MiB image, compressed with xz -c fed on stdin.
TEST_F(FlashOnLoop, WithoutAMeterACompressedImageIsWrittenExpanded) {
  const std::string raw = pattern_bytes(2 << 20, 11);
  ProcessOptions compress;
  compress.input = raw;
  // The xz output on stdout is the compressed image.
  const auto all = flash_unmetered_xz(run({"/usr/bin/xz", "-c"}, compress)->out);
  ASSERT_EQ(all.back().name, "flash-done");
  EXPECT_EQ(all.back().payload["success"], true) << all.back().payload["message"];
  EXPECT_EQ(sha256_hex(stick_bytes(raw.size())), sha256_hex(raw));
  for (const auto& event : all) {
    EXPECT_NE(event.name, "write-speed");
    if (event.name == "flash-progress" && std::string(event.payload["line"]).starts_with("Writing")) {
      EXPECT_EQ(compact(event.payload), R"({"percent":null,"line":"Writing…"})");
    }
  }
}

TEST_F(FlashOnLoop, ADamagedCompressedImageIsAFailedWriteThatSaysHowFarItGot) {
  // Listed whole by xz (its index is intact) but corrupt in a later block:
  // the expanded stream stops part-way.
  std::string raw;
  // Each line is 26 bytes, since every number has seven digits: 200,000 lines make 5,200,000
  // bytes, which text compresses well.
  for (int i = 0; i < 200'000; ++i) raw += "line " + std::to_string(1'000'000 + i) + " of the image\n";
  ProcessOptions compress;
  compress.input = raw;
  // 1 MiB blocks give about five blocks, so a byte three quarters of the way in falls in a later
  // block while the index stays readable.
  std::string compressed = run({"/usr/bin/xz", "-c", "--block-size=1MiB"}, compress)->out;
  // Flips bits of one compressed byte; the expanded stream then stops part-way.
  compressed[compressed.size() * 3 / 4] ^= 0x5a;  // no meter: nothing else says bytes went out
  const auto done = flash_unmetered_xz(compressed).back();
  ASSERT_EQ(done.name, "flash-done");
  EXPECT_EQ(done.payload["success"], false);
  const std::string message = done.payload["message"];
  // The total named is raw.size(), 5,200,000, with however many bytes went out before the stream
  // stopped.
  EXPECT_TRUE(std::regex_match(message, std::regex("Write failed: wrote \\d+ of " + std::to_string(raw.size()) +
                                                   " bytes to " + stick_->device() + ": the image ended early")))
      << message;
}

// A stick flashed earlier is checked against the image without being
// written: a match, then one changed byte, then a stick too small; each
// check is one "verify-done" and one ledger record that the history lists.
TEST_F(FlashOnLoop, CheckingAStickReadsItBackAndRecordsTheVerdict) {
  // 3,000,000 bytes fit the 24 MiB stick but not the 2,097,152-byte one.
  const std::string image = pattern_bytes(3'000'000, 5);
  dir_.write(kCache + kZephra, image);
  dir_.write(kCache + "build-record-1.json",
             ordered_json{{"out_iso", kZephra}, {"out_sha256", sha256_hex(image)}, {"version", "0.3.2"}}.dump());
  const std::string small_file = dir_ / "small.img";
  // 2 << 20 bytes: too small for the image.
  std::ofstream(small_file, std::ios::binary) << std::string(2 << 20, '\0');
  Attached small(small_file);
  ScopedEnv both("KILNPRESS_TEST_LOOP_DRIVES", (stick_file_ + "," + small_file).c_str());
  RecordingSink events;
  MemorySecretStore secrets;
  App app(Tools::for_this_machine().value(), events, secrets, ProcessEnvironment{.home = dir_ / "home"});
  // Scratch files and flash lock of its own: ctest runs other flashes beside this one.
  app.flash.use_scratch_folder(dir_.path());
  // Runs the command to its end; answers its last event.
  const auto call = [&](const std::string& command, const Attached& stick) {
    // Counted first, so a command that emits no event of its own fails the check below.
    const std::size_t before = events.events().size();
    const Status started = command == "flash_image"
                               ? flash_image(app.flash_context(), app.catalog, secrets, "tovrin-zephra-intel",
                                             stick.device(), std::nullopt)
                               : verify_stick(app.flash_context(), app.catalog, "tovrin-zephra-intel", stick.device());
    EXPECT_TRUE(started.ok()) << started.error();
    app.flash.wait_until_idle();
    const auto all = events.events();
    EXPECT_GT(all.size(), before);
    // The command's last event as {"event","payload"}; a null json when it emitted none.
    return all.size() > before ? json{{"event", all.back().name}, {"payload", all.back().payload}} : json();
  };

  ASSERT_EQ(call("flash_image", *stick_)["payload"]["success"], true);
  // Kept so the check can be shown not to write the stick.
  const std::string flashed = read_file(stick_file_).value();
  const json matched = call("verify_stick", *stick_);
  EXPECT_EQ(matched["event"], "verify-done");
  EXPECT_EQ(matched["payload"]["success"], true) << matched;
  EXPECT_TRUE(read_file(stick_file_).value() == flashed) << "a check never writes";

  {
    // Flips the lowest bit of byte 1,234,567, which lies inside the 3,000,000-byte image; the
    // stream is closed at the brace, before the check reads the stick.
    std::fstream stick(stick_file_, std::ios::in | std::ios::out | std::ios::binary);
    stick.seekp(1'234'567);
    stick.put(static_cast<char>(image[1'234'567] ^ 1));
  }
  const json changed = call("verify_stick", *stick_);
  EXPECT_EQ(changed["event"], "verify-done");
  EXPECT_EQ(changed["payload"]["success"], false);
  const std::string details = changed["payload"]["message"];
  EXPECT_TRUE(details.starts_with("Verify FAILED — the stick does not match the image.")) << details;
  EXPECT_NE(details.find("\nexpected sha256: " + sha256_hex(image) + "\n"), std::string::npos) << details;
  // Every byte of the image was compared, not only the part up to the change.
  EXPECT_NE(details.find("\nbytes compared: 3000000\n"), std::string::npos) << details;

  const json too_small = call("verify_stick", small);
  EXPECT_EQ(too_small["event"], "verify-done");
  EXPECT_EQ(too_small["payload"]["success"], false);
  // 2,097,152 bytes shown in decimal megabytes as 2.1 MB.
  EXPECT_NE(std::string(too_small["payload"]["message"]).find(small.device() + " holds only 2.1 MB (2097152 bytes)"),
            std::string::npos)
      << too_small;

  // Newest first, through the command line as the page asks for it.
  const std::string binary = executable_dir() + "/kilnpress";
  // Newest first: three checks fill the page of three, and the flash's "success" is left for the
  // next page.
  const auto history = run({binary, "call", "burn_history", R"({"limit":3})"});
  ASSERT_TRUE(history.ok());
  const json page = json::parse(history->out)["ok"];
  ASSERT_EQ(page["records"].size(), 3u) << history->out;
  EXPECT_EQ(page["records"][0]["result"], "verify-failed");
  EXPECT_EQ(page["records"][0]["device"], small.device());
  EXPECT_EQ(page["records"][1]["result"], "verify-failed");
  EXPECT_EQ(page["records"][2]["result"], "verified");
  EXPECT_EQ(page["records"][2]["sha256"], sha256_hex(image));
  EXPECT_EQ(page["skipped"], 0);
  // The page's "before" value asks for the records older than it.
  const auto older = run({binary, "call", "burn_history", ordered_json{{"before", page["before"]}}.dump()});
  ASSERT_TRUE(older.ok());
  const json rest = json::parse(older->out)["ok"];
  ASSERT_EQ(rest["records"].size(), 1u) << older->out;
  EXPECT_EQ(rest["records"][0]["result"], "success");
  // A null "before" means no older records remain.
  EXPECT_EQ(rest["before"], nullptr);
}

// A stick another flash is working on is refused whoever asks, though each
// user's scratch files and flash lock are their own: the disk's lock is
// shared by every process. Nothing is written meanwhile.
TEST_F(FlashOnLoop, AStickAnotherFlashHoldsIsRefusedUntilItLetsGo) {
  // A 1,000,000-byte image, checked against the stick once the lock is gone.
  const std::string image = pattern_bytes(1'000'000, 7);
  dir_.write(kCache + kZephra, image);
  dir_.write(kCache + "build-record-1.json",
             ordered_json{{"out_iso", kZephra}, {"out_sha256", sha256_hex(image)}, {"version", "0.3.2"}}.dump());
  RecordingSink events;
  MemorySecretStore secrets;
  App app(Tools::for_this_machine().value(), events, secrets, ProcessEnvironment{.home = dir_ / "home"});
  app.flash.use_scratch_folder(dir_.path());

  // Another process's flash of the stick, holding the disk's lock until told to go.
  int go[2], held[2];
  // `held` carries the child's lock result to the test; `go` tells the child to exit.
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(held), 0);
  // The child takes the disk's lock as another process would and holds it until told to go.
  const pid_t other = ::fork();
  // The child ends with _exit, so no fixture destructor or test teardown runs in it.
  if (other == 0) {
    auto lock = DiskLock::try_take(stick_->device());
    // 'y' only when try_take succeeded and also got the lock.
    const char ready = lock && *lock ? 'y' : 'n';
    (void)!::write(held[1], &ready, 1);
    char done;
    (void)!::read(go[0], &done, 1);
    ::_exit(0);
  }
  char ready = 0;
  // Blocks until the child answers, so both requests below are made while the lock is held.
  ASSERT_EQ(::read(held[0], &ready, 1), 1);
  ASSERT_EQ(ready, 'y');
  const std::string busy = stick_->device() +
                           " is being written or checked by another flash, perhaps another user's; wait for it to "
                           "finish, then click Flash again.";
  // Both are tried while the child still holds the lock; it is told to go only afterwards.
  const Status flashed =
      flash_image(app.flash_context(), app.catalog, secrets, "tovrin-zephra-intel", stick_->device(), std::nullopt);
  const Status checked = verify_stick(app.flash_context(), app.catalog, "tovrin-zephra-intel", stick_->device());
  (void)!::write(go[1], "g", 1);
  ::waitpid(other, nullptr, 0);
  // Each is refused with the same message, whoever holds the lock.
  ASSERT_FALSE(flashed.ok());
  EXPECT_EQ(flashed.error(), busy);
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error(), busy);
  // A refusal emits no event.
  EXPECT_TRUE(events.events().empty());
  // The stick is still all zeros.
  EXPECT_EQ(stick_bytes(image.size()), std::string(image.size(), '\0'));

  // Once the child has exited and been reaped, the same flash is accepted and ends with the image
  // on the stick.
  ASSERT_TRUE(
      flash_image(app.flash_context(), app.catalog, secrets, "tovrin-zephra-intel", stick_->device(), std::nullopt)
          .ok());
  app.flash.wait_until_idle();
  EXPECT_EQ(events.events().back().payload["success"], true);
  EXPECT_TRUE(stick_bytes(image.size()) == image);
}

}  // namespace
}  // namespace kiln
