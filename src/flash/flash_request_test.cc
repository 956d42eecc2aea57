/*
 * Checks flash_image's refusals using a fixture that supplies catalog images, the disk tool and a
 * 4096-byte target device. A table shows that each refusal comes before the later ones and that
 * none emits an event, adds a ledger line or touches the device. Further tests cover an image
 * stored on the chosen stick, a failed drive listing, a missing route step, and the busy refusal,
 * both within one App and from a second App that shares the scratch folder.
 */
#include "flash/flash_request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "base/files.h"
#include "tests/support/flash_fixture.h"

namespace kiln {
namespace {

using kiln::testing::FlashFixture;
using kiln::testing::RecordingSink;

// These are used through the ids tovrin-zephra-intel and tovrin-linux-legion5; the second goes
// through the settings route.
const std::string kZephra = "Tovrin-Server-Intel-44-0.3.2-unattended.iso";
const std::string kLegion = "legion5-fedora45-unattended.iso";

// The caller chooses the passphrase, so a case can fall short of the eight-character minimum with
// 1234567, which has seven characters.
FlashConfig unattended(const std::string& passphrase) {
  FlashConfig config;
  config.prefs.mode = "unattended";
  config.prefs.admin_username = "ada";
  config.luks_passphrase = passphrase;
  config.admin_password = "admin-password";
  return config;
}

TEST(FlashRequest, RefusalsComeInOrderSendNothingAndWriteNothing) {
  struct Case {
    const char* name;
    std::function<void(FlashFixture&)> setup;
    std::string image_id;
    std::string device;
    std::optional<FlashConfig> config;
    std::string error;
  };
  // Each case passes every check before its own. The second case also names a wrong device, to
  // show that availability is judged before the drive list; the last pairs a bad passphrase with
  // an unlisted device, to show settings are validated before drives.
  const Case cases[] = {
      {"unknown image before any drive is listed", [](FlashFixture&) {}, "tovrin-nope", "/dev/disk42", std::nullopt,
       "unknown image: tovrin-nope"},
      {"image not on disk even with a wrong device", [](FlashFixture&) {}, "tovrin-dunmar-intel", "/dev/disk42",
       std::nullopt, "Brenlowe OS (Dunmar) — Intel is not built/downloaded yet"},
      {"device not listed", [](FlashFixture& f) { f.add_image(kZephra, "image"); }, "tovrin-zephra-intel", "/dev/disk3",
       std::nullopt, "/dev/disk3 is not an external/removable drive — refusing"},
      {"device matched exactly", [](FlashFixture& f) { f.add_image(kZephra, "image"); }, "tovrin-zephra-intel",
       "/dev/disk0s1", std::nullopt, "/dev/disk0s1 is not an external/removable drive — refusing"},
      {"drive over 1 TB", [](FlashFixture& f) { f.add_image(kZephra, "image"); }, "tovrin-zephra-intel", "/dev/disk8",
       std::nullopt, "/dev/disk8 is ineligible: Larger than 1 TB — not a burnable USB key"},
      {"x86_64 image of another version", [](FlashFixture& f) { f.add_image(kZephra, "image", "", "v0.3.1"); },
       "tovrin-zephra-intel", "/dev/disk0", std::nullopt,
       "Brenlowe OS — ZEPHRA Sensor · Intel · v0.3.2 on disk is v0.3.1, but this entry is v0.3.2. Build or select "
       "the matching image; nothing was written."},
      {"settings image with a short passphrase", [](FlashFixture& f) { f.add_image(kLegion, "image"); },
       "tovrin-linux-legion5", "/dev/disk0", unattended("1234567"), "Disk passphrase must be at least 8 characters."},
      {"settings validation before the drive", [](FlashFixture& f) { f.add_image(kLegion, "image"); },
       "tovrin-linux-legion5", "/dev/disk3", unattended("1234567"), "Disk passphrase must be at least 8 characters."},
  };
  // Each case gets a fresh fixture, so no lock, event or ledger line carries over.
  for (const auto& c : cases) {
    FlashFixture f;
    c.setup(f);
    const Status started = f.flash(c.image_id, c.device, c.config);
    ASSERT_FALSE(started.ok()) << c.name;
    EXPECT_EQ(started.error(), c.error) << c.name;
    // With no event, no ledger line and an unchanged device, the flash thread never started.
    EXPECT_TRUE(f.events.events().empty()) << c.name;
    EXPECT_EQ(f.ledger(), "") << c.name;
    EXPECT_EQ(f.device_bytes(), std::string(4096, '\0')) << c.name;
  }
}

TEST(FlashRequest, AnImageStoredOnTheChosenStickIsRefusedBeforeTheUnmount) {
  FlashFixture f;
  f.add_image(kZephra, "image");
  // Any diskutil info call names disk0 as the disk holding the image, and /dev/disk0 is the target
  // when no device is passed.
  f.diskutil().on({"info", "/*"}, {"   Part of Whole:             disk0\n"});  // where the image lies
  const Status started = f.flash("tovrin-zephra-intel");
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(),
            "Brenlowe OS — ZEPHRA Sensor · Intel · v0.3.2 is stored on /dev/disk0, the drive it would be written to. "
            "Copy the image to this computer first; nothing was written.");
  const auto calls = f.diskutil_calls();
  // The refusal happens in flash_image, so the force unmount inside the flash thread never runs.
  EXPECT_TRUE(std::none_of(calls.begin(), calls.end(), [](const auto& call) { return call[0] == "unmountDisk"; }));
  EXPECT_TRUE(f.events.events().empty());
}

TEST(FlashRequest, ListingFailureIsTheCommandsError) {
  FlashFixture f;
  f.add_image(kZephra, "image");
  // A second diskutil in the fixture's fakes folder answers every call with {"", 1}. Enumeration
  // therefore fails, and its error comes back unchanged.
  kiln::testing::FakeProgram diskutil(f.dir / "fakes", "diskutil");
  diskutil.otherwise({"", 1});
  const Status started = f.flash("tovrin-zephra-intel");
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(), "diskutil could not enumerate physical disks");
}

TEST(FlashRequest, RoutesWithoutTheirStepsAreRefusedBeforeAnythingHappens) {
  FlashFixture f;
  f.add_image(kLegion, "image");
  // With a settings document to write and no step to write it, the request must fail before any
  // drive or thread work.
  f.app->routes.prepare_composite = nullptr;
  const Status settings = f.flash("tovrin-linux-legion5", "/dev/disk0", unattended("disk-passphrase"));
  ASSERT_FALSE(settings.ok());
  EXPECT_EQ(settings.error(),
            "Writing install settings onto the stick is not available in this build. Switch the install to Attended "
            "to flash without settings; nothing was written.");
  EXPECT_TRUE(f.events.events().empty());
}

TEST(FlashRequest, SecondFlashWhileOneRunsIsRefused) {
  FlashFixture f;
  // At the writer's given rate, this image keeps the first flash running while the second request
  // is made.
  f.add_image(kZephra, std::string(2'000'000, 'a'));
  f.writer("ok", "1000000");  // two seconds of writing
  ASSERT_TRUE(f.start_flash("tovrin-zephra-intel").ok());
  const Status second = f.start_flash("tovrin-zephra-intel");
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "Another flash is still running; wait for it to finish, then click Flash again.");
  // So is one from another program, which shares the machine's scratch files.
  RecordingSink other_events;
  // This separate App has its own FlashState, so its running_ is false and the in-process check
  // passes. Only the lock file in the shared scratch folder refuses it.
  App other(f.app->tools, other_events, f.secrets, ProcessEnvironment{.home = f.home});
  other.flash.use_scratch_folder(parent_of(f.app->flash.files.lock));
  const Status elsewhere = flash_image(other.flash_context(), other.catalog, other.secrets, "tovrin-zephra-intel",
                                       "/dev/disk0", std::nullopt);
  ASSERT_FALSE(elsewhere.ok());
  // The text is the same kFlashBusy message whichever check refused.
  EXPECT_EQ(elsewhere.error(), second.error());
  EXPECT_TRUE(other_events.events().empty());
  // Waits for the first flash, whose last event must be flash-done.
  f.wait_until_idle();
  EXPECT_EQ(f.events.names().back(), "flash-done");
  // Sets the writer to succeed again, without the rate argument.
  f.writer("ok");
  // Once it is over, the next one may start.
  EXPECT_TRUE(f.flash("tovrin-zephra-intel").ok());
  EXPECT_EQ(f.events.names().back(), "flash-done");
}

}  // namespace
}  // namespace kiln
