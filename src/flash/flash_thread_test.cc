/*
 * Runs run_flash end to end through a fixture with scripted disk, writer and reader programs, a
 * ticking clock and a 4096-byte device. Each test then checks the event stream, the device bytes,
 * the single ledger line and the diskutil calls. Most tests go through f.flash, so flash_image's
 * checks run first; a few build a FlashJob by hand and call run_flash directly to reach cases the
 * catalog cannot produce. The failure cases are table-driven, and each asserts exactly one
 * flash-done and one ledger line.
 */
#include "flash/flash_thread.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>

#include "base/files.h"
#include "tests/support/flash_fixture.h"

namespace kiln {
namespace {

using kiln::testing::FlashFixture;
using kiln::testing::sha256_hex;

// kZephra's catalog entry carries an expected digest, so its flashes open with the checksum step.
const std::string kZephra = "Tovrin-Server-Intel-44-0.3.2-unattended.iso";
const std::string kLegion = "legion5-fedora45-unattended.iso";
// The failure table uses this as a regular expression, and its dots and other characters still
// match themselves.
const std::string kPermission =
    "Permission needed. I opened Privacy ▸ Removable Volumes — allow “Brenlowe Kiln Press”, then click Flash again.";

// Numbered lines make every block distinct, so a shifted or repeated block changes the device
// bytes. For a size of 20, the first line has 17 characters, a second line brings the total to 34,
// and the result is cut to 20.
std::string image_content(std::size_t size) {
  std::string content;
  for (std::size_t i = 0; content.size() < size; ++i) content += "kiln block " + std::to_string(i) + " abc\n";
  content.resize(size);
  return content;
}

// This compares whole argument lists, so {"eject", "/dev/disk0"} does not match an eject of
// another device.
bool called(const FlashFixture& f, const std::vector<std::string>& call) {
  const auto calls = f.diskutil_calls();
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// regex_search finds the pattern anywhere in a line unless it is anchored with ^ and $. The regex
// is rebuilt for every line.
std::vector<std::string> matching(const std::vector<std::string>& lines, const std::string& pattern) {
  std::vector<std::string> out;
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(out),
               [&](const std::string& l) { return std::regex_search(l, std::regex(pattern)); });
  return out;
}

TEST(FlashThread, MeteredFlashReportsProgressSpeedAndVerifiedResult) {
  FlashFixture f;
  const std::string content = image_content(12'000'000);
  f.add_image(kZephra, content);
  f.writer("ok", "4000000");  // 3 s: three meter readings; the fixture's clock ticks 1 s per look

  ASSERT_TRUE(f.flash("tovrin-zephra-intel").ok());

  const auto lines = f.event_lines();
  ASSERT_GE(lines.size(), 8u);
  // The opening is fixed: the checksum, the unmount, the write phase with no estimate yet, then
  // the authorisation prompt. There is no prepare phase, because no settings document is involved.
  const std::vector<std::string> start(lines.begin(), lines.begin() + 4);
  EXPECT_EQ(start, (std::vector<std::string>{
                       R"(flash-progress {"percent":null,"line":"Verifying image checksum (SHA-256)…"})",
                       R"(flash-progress {"percent":null,"line":"Unmounting /dev/disk0…"})",
                       R"(flash-phase {"phase":"write","step":1,"steps":2,"eta_secs":null})",
                       R"(flash-progress {"percent":null,"line":"Authorize the write (password / Touch ID)…"})"}));
  EXPECT_FALSE(matching(lines, R"(^flash-progress \{"percent":\d+,"line":"Writing… \d+%"\}$)").empty());
  const auto speeds = matching(lines, "^write-speed ");
  ASSERT_FALSE(speeds.empty());
  // Only the last measured speed is checked; with this fixture's clock its tier is slow.
  EXPECT_TRUE(std::regex_match(speeds.back(), std::regex(R"(write-speed \{"mbps":[0-9.]+,"tier":"slow","label":"Slow card"\})")))
      << speeds.back();
  // Once a speed is known, the write phase is sent again with a whole-second estimate.
  EXPECT_FALSE(matching(lines, R"(^flash-phase \{"phase":"write","step":1,"steps":2,"eta_secs":\d+\}$)").empty());

  // The verify phase follows the write, and completion is last.
  const auto verify_start = std::find(lines.begin(), lines.end(),
                                      R"(flash-progress {"percent":null,"line":"Verifying — hashing source image…"})");
  ASSERT_NE(verify_start, lines.end());
  EXPECT_EQ(*(verify_start + 1), R"(flash-phase {"phase":"verify","step":2,"steps":2,"eta_secs":null})");
  EXPECT_EQ(*(verify_start + 2),
            R"(flash-progress {"percent":null,"line":"Authorize the verify read (password / Touch ID)…"})");
  EXPECT_TRUE(matching(std::vector<std::string>(verify_start, lines.end()), "write-speed|Writing").empty());
  const auto done = f.events.events().back();
  EXPECT_EQ(done.name, "flash-done");
  EXPECT_EQ(done.payload["success"], true);
  EXPECT_TRUE(std::regex_match(
      std::string(done.payload["message"]),
      std::regex(R"(Flash complete — read-back verified, bootable USB written\. Slow card: \d+\.\d MB/s sustained write\.)")))
      << done.payload["message"];

  // The device holds the image byte for byte.
  EXPECT_EQ(f.device_bytes(), content);
  const auto entry = f.last_ledger_entry();
  EXPECT_EQ(entry["result"], "success");
  // The ledger records the digest from the checksum step, which equals the content's own SHA-256.
  EXPECT_EQ(entry["sha256"], sha256_hex(content));
  EXPECT_EQ(entry["iso"], kZephra);
  EXPECT_EQ(entry["version"], "0.3.2");
  EXPECT_EQ(entry["device"], "/dev/disk0");
  EXPECT_TRUE(called(f, {"unmountDisk", "force", "/dev/disk0"}));
  // Eject is the last disk call, made after verify.
  EXPECT_EQ(f.diskutil_calls().back(), (std::vector<std::string>{"eject", "/dev/disk0"}));
}

TEST(FlashThread, WithoutAMeterItSaysWritingAndMeasuresNoSpeed) {
  FlashFixture f;
  // Without pv, write_script pipes cat into the writer, so no percent is ever read.
  f.without_pv();
  const std::string content = image_content(1'500'000);
  f.add_image(kZephra, content);
  f.writer("ok", "1000000");
  ASSERT_TRUE(f.flash("tovrin-zephra-intel").ok());

  const auto lines = f.event_lines();
  EXPECT_FALSE(matching(lines, R"(^flash-progress \{"percent":null,"line":"Writing…"\}$)").empty());
  // Neither a speed, nor an estimate with a number, nor a verify percent line appears.
  EXPECT_TRUE(matching(lines, R"(write-speed|"eta_secs":\d|Verifying… )").empty());
  // No speed sentence ends the message, because last_speed_ was never set.
  EXPECT_EQ(lines.back(),
            R"(flash-done {"success":true,"message":"Flash complete — read-back verified, bootable USB written."})");
  EXPECT_EQ(f.device_bytes(), content);
}

TEST(FlashThread, FailuresEndWithTheirMessageAndOneLedgerLine) {
  const std::string content = image_content(100'000);
  struct Case {
    const char* name;
    std::function<void(FlashFixture&)> setup;
    std::string message;  // a regular expression
    bool written;
    bool ejected;
  };
  // written is true when the device no longer holds its 4096 zero bytes, and ejected is true when
  // an eject of /dev/disk0 was recorded. Failures before write() neither write nor eject, while
  // failures in the write or verify always eject.
  const Case cases[] = {
      {"checksum mismatch", [&](FlashFixture& f) { f.add_image(kZephra, content, std::string(64, 'A')); },
       "Image checksum FAILED: the file does not match the catalog\\. Nothing was written\\.\n\nexpected sha256: a{64}\n"
       "actual sha256: " + sha256_hex(content) + "\nfile: .*/" + kZephra,
       false, false},
      {"checksum tool missing",
       [&](FlashFixture& f) {
         f.add_image(kZephra, content);
         // A shasum path that does not exist makes file_sha256 fail before anything is unmounted.
         f.app->tools.shasum = f.dir / "no-shasum";
       },
       "could not hash release artifact: No such file or directory\\. Nothing was written\\.", false, false},
      {"scratch file planted by someone else",
       [&](FlashFixture& f) {
         f.add_image(kZephra, content);
         // A symlink sits where the error file goes, and claim_scratch_file refuses anything that
         // is not a plain file.
         std::filesystem::create_symlink("/etc/passwd", f.app->flash.files.err);
       },
       "The temporary file .*brenlowe-kiln-press\\.err is in the way \\(it is not a plain file\\)\\. Remove it, then "
       "click Flash again\\. Nothing was written\\.",
       false, false},
      {"read-back scratch file in the way: found before the stick is erased",
       [&](FlashFixture& f) {
         f.add_image(kZephra, content);
         // A directory in the read-back hash's place is caught by the up-front claim of all three
         // scratch files, before the unmount and erase.
         std::filesystem::create_directory(f.app->flash.files.rbhash);
       },
       "The temporary file .*brenlowe-kiln-press\\.rbhash is in the way \\(it is not a plain file\\)\\. Remove it, "
       "then click Flash again\\. Nothing was written\\.",
       false, false},
      {"permission refused",
       [&](FlashFixture& f) {
         f.add_image(kZephra, content);
         // The denying writer produces the permission message, which also opens the privacy pane
         // (see the next test).
         f.writer("deny");
       },
       kPermission, false, true},
      {"authorisation cancelled without a word",
       [&](FlashFixture& f) {
         f.add_image(kZephra, content);
         // A silent cancel still fails the write but leaves the device unwritten.
         f.writer("cancel");
       },
       "Authorization cancelled — nothing written\\.", false, true},
      {"writer killed part-way, without a word",
       [&](FlashFixture& f) {
         // The 4,000,000 bytes let a metered percent pass the 1,048,576-byte pipe capacity: at 30
         // % that is 1,200,000 bytes, so the percent is kept. For a 100,000-byte image even 100 %
         // stays under the capacity, and 0 would be reported.
         f.add_image(kZephra, image_content(4'000'000));
         f.writer("die");
       },
       "Write failed after \\d+%: the stick is incomplete and will not start a computer\\. Flash it again\\.", true,
       true},
      {"write error",
       [&](FlashFixture& f) {
         f.add_image(kZephra, content);
         // The writer's error text is carried into the message.
         f.writer("fail");
       },
       "Write failed: write error: No space left on device", true, true},
      {"stick reads back different bytes",
       [&](FlashFixture& f) {
         f.add_image(kZephra, content);
         // The write succeeds, but the reader returns other bytes, so the read-back digest differs
         // from the expected one.
         f.reader("corrupt");
       },
       "Verify FAILED — the stick does not match the image\\. Re-flash; if it fails again, try another stick\\.\n\n"
       "DETAILS\nexpected sha256: " + sha256_hex(content) + "\nread-back sha256: [0-9a-f]{64}\nbytes compared: 100000\n"
       "image: .*/" + kZephra + "\ndevice: /dev/rdisk0\nfirst mismatch offset: not computed",
       true, true},
      {"stick ends before the image does",
       [&](FlashFixture& f) {
         f.add_image(kZephra, content);
         // The reader yields only 1,000 of the 100,000 bytes.
         f.reader("short");
       },
       "Verify FAILED — the stick could not be read back in full: read 1000 of 100000 bytes from /dev/rdisk0: the "
       "disk ended early\\. Re-flash; if it fails again, try another stick\\.",
       true, true},
      {"verify read cancelled",
       [&](FlashFixture& f) {
         f.add_image(kZephra, content);
         // The reader's empty answer ends the verify with the cancellation message below, and the
         // stick stays written.
         f.reader("empty");
       },
       "Verify could not read the device: authorization failed: user cancelled \\(-60006\\)", true, true},
  };
  for (const auto& c : cases) {
    FlashFixture f;
    c.setup(f);
    // f.flash reports only whether the thread started; every failure here happens inside it.
    ASSERT_TRUE(f.flash("tovrin-zephra-intel").ok()) << c.name;
    const auto events = f.events.events();
    ASSERT_EQ(events.back().name, "flash-done") << c.name;
    const auto names = f.events.names();
    // Every path ends in exactly one completion.
    EXPECT_EQ(std::count(names.begin(), names.end(), "flash-done"), 1) << c.name;
    EXPECT_EQ(events.back().payload["success"], false) << c.name;
    const std::string message = events.back().payload["message"];
    EXPECT_TRUE(std::regex_match(message, std::regex(c.message))) << c.name << ": " << message;
    EXPECT_EQ(f.device_bytes() != std::string(4096, '\0'), c.written) << c.name;
    EXPECT_EQ(called(f, {"eject", "/dev/disk0"}), c.ejected) << c.name;
    const auto entry = f.last_ledger_entry();
    const std::string ledger = f.ledger();
    // There is one ledger line, and it carries the same message as the event.
    EXPECT_EQ(lines(ledger).size(), 1u) << c.name;
    EXPECT_EQ(entry["result"], "failed") << c.name;
    EXPECT_EQ(entry["message"], message) << c.name;
  }
}

// The pane is opened by a process that outlives its parent and is never waited for, hence the
// polling below.
TEST(FlashThread, PermissionFailureOpensThePrivacySettings) {
  FlashFixture f;
  f.add_image(kZephra, "image");
  f.writer("deny");
  ASSERT_TRUE(f.flash("tovrin-zephra-intel").ok());
  // Started and left: it records its call when it gets to run, which on a
  // busy machine may take a while.
  for (int i = 0; i < 1000 && f.open_calls().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(f.open_calls(), (kiln::testing::FakeProgram::Calls{
                                {"x-apple.systempreferences:com.apple.preference.security?Privacy_RemovableVolume"}}));
}

TEST(FlashThread, PathsWithQuotesAndSpacesReachTheShellIntact) {
  // A backslash or line break also changes how shasum prints its line.
  FlashFixture f("it's a \"home\" $HOME \\ and\na line break");
  const std::string content = image_content(50'000);
  f.add_image(kZephra, content);
  ASSERT_TRUE(f.flash("tovrin-zephra-intel").ok());
  EXPECT_EQ(f.events.events().back().payload["success"], true) << f.events.events().back().payload["message"];
  EXPECT_EQ(f.device_bytes(), content);
}

// The job is built by hand with no expected digest, so check_source is skipped and the expanded
// stream is hashed while the write runs.
TEST(FlashThread, CompressedImagesAreExpandedOnTheFly) {
  FlashFixture f;
  const std::string raw = image_content(300'000);
  const std::string path = f.add_pell_image("tovrin-pell-arm64", "Tovrin-Pell-44-aarch64.raw.xz", "0.1.0", raw);
  FlashJob job;
  job.iso_name = "Tovrin-Pell-44-aarch64.raw.xz";
  job.version = "0.1.0";
  job.device = "/dev/disk0";
  job.image_path = path;
  job.image_id = "tovrin-zephra-intel";
  run_flash(f.app->flash_context(), job);
  const auto lines = f.event_lines();
  EXPECT_EQ(lines.back(),
            R"(flash-done {"success":true,"message":"Flash complete — read-back verified, bootable USB written."})");
  EXPECT_FALSE(matching(lines, "hashing expanded source image").empty());
  // The device receives the expanded bytes, not the .xz file.
  EXPECT_EQ(f.device_bytes(), raw);
  // With no expected digest, nothing sets the ledger's digest.
  EXPECT_EQ(f.last_ledger_entry()["sha256"], nullptr);  // no expected digest, none recorded
}

TEST(FlashThread, MissingXzStopsACompressedFlashBeforeWriting) {
  FlashFixture f;
  FlashJob job;
  job.device = "/dev/disk0";
  job.image_path = f.add_pell_image("tovrin-pell-arm64", "Tovrin-Pell-44-aarch64.raw.xz", "0.1.0", "raw");
  // optional_tool_dirs points to a folder with no xz.
  f.app->tools.optional_tool_dirs = {f.dir / "nowhere"};
  run_flash(f.app->flash_context(), job);
  EXPECT_EQ(f.events.events().back().payload["message"], "xz is required to flash compressed ARM images");
  // The device stays untouched.
  EXPECT_EQ(f.device_bytes(), std::string(4096, '\0'));
}

// A 4097-byte image against a device_bytes of 4096 fails check_fits after the size is read and
// before write(), so no unmount happens. human() shows both as 4.1 KB, which is why the message
// adds the exact byte counts.
TEST(FlashThread, AnImageLargerThanTheStickIsRefusedBeforeWriting) {
  FlashFixture f;
  FlashJob job;
  job.device = "/dev/disk0";
  job.device_bytes = 4096;
  job.image_path = f.add_image(kZephra, image_content(4097));
  run_flash(f.app->flash_context(), job);
  EXPECT_EQ(f.events.events().back().payload["message"],
            "The image needs 4.1 KB (4097 bytes), but /dev/disk0 holds only 4.1 KB (4096 bytes). Pick a larger "
            "stick. Nothing was written.");
  EXPECT_FALSE(called(f, {"unmountDisk", "force", "/dev/disk0"}));
  EXPECT_EQ(f.device_bytes(), std::string(4096, '\0'));

  // At 4096 bytes, size_ equals device_bytes, which check_fits allows.
  job.image_path = f.add_image(kZephra, image_content(4096));  // exactly fits
  run_flash(f.app->flash_context(), job);
  EXPECT_EQ(f.events.events().back().payload["success"], true) << f.events.events().back().payload["message"];
}

TEST(FlashThread, AFullScratchFolderIsReportedAsSuch) {
  // Mounting tmpfs needs root, so the test is skipped without it.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
  FlashFixture f;
  const std::string content = image_content(100'000);
  f.add_image(kZephra, content);
  f.without_pv();
  const std::string scratch = f.dir / "scratch";
  // Mounts a 64 KiB tmpfs over the fixture's scratch folder.
  ASSERT_EQ(::mount("tmpfs", scratch.c_str(), "tmpfs", 0, "size=64k"), 0) << errno_text(errno);
  // Detaches the mount even when an assertion ends the test early.
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{scratch};
  // Writing 1 MiB into 64 KiB fills the file system.
  std::ofstream(scratch + "/filler") << std::string(1 << 20, 'x');  // as much as fits

  ASSERT_TRUE(f.flash("tovrin-zephra-intel").ok());
  EXPECT_EQ(f.events.events().back().payload["message"],
            "Verify could not store the read-back result in " + scratch +
                "/brenlowe-kiln-press.rbhash: No space left on device. Free some space there, then flash again.");
  // The write still lands; only storing the read-back hash fails.
  EXPECT_EQ(f.device_bytes(), content);
}

// Route steps stand in for the settings and Raspberry Pi work.
TEST(FlashThread, RouteStepsRunInTheirPlaces) {
  // Each case replaces the three route steps with recorders. A refused manifest or enrollment ends
  // the flash in route_checks, before write(), so nothing is written. A failed personalisation
  // comes after the verified write and leaves the stick written.
  struct Case {
    const char* name;
    std::string image_id;
    std::string verify_error, enroll_error, personalise_error;
    std::string message;
    bool success;
    bool written;
  };
  const Case cases[] = {
      {"Pell", "tovrin-pell-arm64", "", "", "",
       "Flash complete — read-back verified and provisioned for Wi-Fi + tailnet.", true, true},
      {"Pi 5", "tovrin-pell-pi5-arm64", "", "", "",
       "Flash complete — read-back verified; wired Pi 5 is enrolled for tailnet, SSH, and call-home.", true, true},
      {"manifest refused", "tovrin-pell-arm64", "the release manifest signature FAILED verification", "", "",
       "the release manifest signature FAILED verification", false, false},
      {"enrollment refused", "tovrin-pell-pi5-arm64", "", "adoption service unreachable", "",
       "adoption service unreachable. No media was written; adoption is required for this image.", false, false},
      {"personalisation failed", "tovrin-pell-arm64", "", "", "could not mount the boot partition",
       "could not mount the boot partition", false, true},
  };
  for (const auto& c : cases) {
    FlashFixture f;
    const std::string raw = image_content(200'000);
    const bool pi5 = c.image_id == "tovrin-pell-pi5-arm64";
    // Both images expand to 200,000 bytes; the Pi 5 id goes through kPi5 and the other through
    // kPell.
    f.add_pell_image(c.image_id, pi5 ? "Tovrin-Pell-44-Pi5-CM5-aarch64.raw.xz" : "Tovrin-Pell-44-aarch64.raw.xz",
                     pi5 ? "0.2.0-preview.1" : "0.1.0", raw);
    std::vector<std::string> steps;
    // The size passed is size_, the expanded 200,000 bytes, not the size of the .xz file.
    f.app->routes.verify_pell_manifest = [&](const std::string&, std::uint64_t size, const std::string& id) -> Status {
      steps.push_back("verify " + std::to_string(size) + " " + id);
      return c.verify_error.empty() ? Status{} : fail(c.verify_error);
    };
    f.app->routes.create_enrollment = [&](const CatalogImage& image) -> Result<Enrollment> {
      steps.push_back("enroll " + image.id);
      if (!c.enroll_error.empty()) return fail(c.enroll_error);
      return Enrollment{"enr-1", "token"};
    };
    f.app->routes.personalize_pell = [&](const std::string& device, const std::string&,
                                         const std::optional<Enrollment>& enrollment) -> Status {
      // Only kPi5 creates an enrollment, so the other route records -.
      steps.push_back("personalise " + device + " " + (enrollment ? enrollment->enrollment_id : "-"));
      return c.personalise_error.empty() ? Status{} : fail(c.personalise_error);
    };
    FlashConfig ignored;
    ignored.prefs.mode = "unattended";  // settings never apply to these images
    ASSERT_TRUE(f.flash(c.image_id, "/dev/disk0", ignored).ok()) << c.name;
    const auto done = f.events.events().back();
    EXPECT_EQ(done.payload["message"], c.message) << c.name;
    EXPECT_EQ(done.payload["success"], c.success) << c.name;
    EXPECT_EQ(f.device_bytes() == raw, c.written) << c.name;
    // The manifest check is the first route step in every case.
    EXPECT_EQ(steps.front(), "verify 200000 " + c.image_id) << c.name;
    if (c.success) {
      EXPECT_EQ(steps.back(), std::string("personalise /dev/disk0 ") + (pi5 ? "enr-1" : "-")) << c.name;
    }
    // The signed manifest's digest goes to the ledger; the file is not hashed again.
    EXPECT_EQ(f.last_ledger_entry()["sha256"].get<std::string>().size(), 64u) << c.name;
  }
}

// The composite step writes the image plus the document as composite.img. It returns a guard whose
// deleter records when the composite is destroyed.
TEST(FlashThread, SettingsRouteWritesTheCompositeAndDestroysItAfterCompletion) {
  FlashFixture f;
  const std::string content = image_content(120'000);
  f.add_image(kLegion, content);
  bool destroyed = false;
  bool destroyed_before_done = false;
  f.app->routes.prepare_composite = [&](const std::string& image,
                                        const std::string& document) -> Result<PreparedComposite> {
    const std::string composite = f.dir.write("composite.img", *read_file(image) + document);
    // A null shared_ptr with a custom deleter still calls the deleter when its last copy goes,
    // which here is when run_flash's FlashRun is destroyed.
    auto guard = std::shared_ptr<void>(nullptr, [&](void*) {
      destroyed = true;
      // This is true only if flash-done has not been sent when the guard dies.
      destroyed_before_done = f.events.names().back() != "flash-done";
    });
    return PreparedComposite{composite, guard, "admin ada, host lab"};
  };
  FlashConfig config;
  config.prefs.mode = "unattended";
  config.prefs.admin_username = "ada";
  config.luks_passphrase = "disk-passphrase";
  config.admin_password = "admin-password";
  ASSERT_TRUE(f.flash("tovrin-linux-legion5", "/dev/disk0", config).ok());

  const auto lines = f.event_lines();
  // The prepare phase is step 0 of 2, before write (1) and verify (2).
  EXPECT_EQ(lines[1], R"(flash-phase {"phase":"prepare","step":0,"steps":2,"eta_secs":null})");
  EXPECT_EQ(lines[2], R"(flash-progress {"percent":null,"line":"Preparing your install settings…"})");
  EXPECT_EQ(lines.back(),
            R"(flash-done {"success":true,"message":"Flash complete — read-back verified, bootable USB written. )"
            R"(Install settings written and read back from the stick: admin ada, host lab."})");
  // The device starts with the image and holds the appended document after it.
  EXPECT_TRUE(f.device_bytes().starts_with(content));
  EXPECT_NE(f.device_bytes().find("\"mode\": \"unattended\""), std::string::npos);
  EXPECT_TRUE(destroyed);
  // run_flash sends flash-done before FlashRun, and with it composite_, goes out of scope.
  EXPECT_FALSE(destroyed_before_done);
}

TEST(FlashThread, AttendedSettingsImageIsWrittenUnchanged) {
  FlashFixture f;
  const std::string content = image_content(80'000);
  f.add_image(kLegion, content);
  FlashConfig attended;
  attended.prefs.mode = "attended";
  // The attended flash succeeds with this hostname left unchecked.
  attended.prefs.hostname = "-invalid-but-unchecked";
  ASSERT_TRUE(f.flash("tovrin-linux-legion5", "/dev/disk0", attended).ok());
  EXPECT_EQ(f.events.events().back().payload["message"],
            "Flash complete — read-back verified, bootable USB written. Attended install: no settings were written; "
            "the installer will ask for the disk passphrase and your account.");
  // No document is appended, so the device equals the image.
  EXPECT_EQ(f.device_bytes(), content);
}

}  // namespace
}  // namespace kiln
