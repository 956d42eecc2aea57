// The flash thread's failure rows on real loop sticks through the built
// stand-ins, each fault made real where it can be here: a writer killed
// mid-write, a stick detached before its read-back, a stick whose bytes
// change before the read-back, a full TMPDIR under the install settings, a
// full HOME under the ledger. Only the cancelled authorisation is a fake: as
// root the stand-in never asks. Every row ends in one "flash-done", the
// ledger line the row calls for, the eject it calls for, and no scratch or
// secret file left over. They need root and skip with the reason elsewhere;
// CI runs them.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <set>

#include "app/app.h"
#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "flash/flash_request.h"
#include "platform/shell_quote.h"
#include "settings/prefs.h"
#include "tests/support/disk_image.h"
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
using kiln::testing::RecordingSink;
using kiln::testing::ScopedEnv;
using kiln::testing::sha256_hex;
using kiln::testing::pattern_bytes;
using kiln::testing::TempDir;
using kiln::testing::write_executable;
namespace fs = std::filesystem;

const std::string kCache = "Library/Caches/network.marrowick.kilnpress/images/";
const std::string kLedger = "Library/Application Support/network.marrowick.kilnpress/burn-ledger.jsonl";
const std::string kZephra = "tovrin-zephra-intel";
const std::string kLegion = "tovrin-linux-legion5";
const std::string kLuks = "luks passphrase 7f3a";
const std::string kAdmin = "admin password 9c1e";

// A tmpfs of `megabytes` over `folder` for the life of the object.
class SmallTmpfs {
 public:
  SmallTmpfs(const std::string& folder, int megabytes) : folder_(folder) {
    fs::create_directories(folder);
    const std::string options = "size=" + std::to_string(megabytes) + "m,mode=0700";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      throw std::runtime_error("mount tmpfs on " + folder + ": " + std::strerror(errno));
    }
  }
  ~SmallTmpfs() { ::umount2(folder_.c_str(), MNT_DETACH); }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  // Writes a filler file until the file system refuses another byte.
  void fill() const {
    std::FILE* filler = std::fopen((folder_ + "/filler").c_str(), "wb");
    std::setvbuf(filler, nullptr, _IONBF, 0);
    const std::string block(4096, 'f');
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
    }
    while (std::fputc('f', filler) != EOF) {
    }
    std::fclose(filler);
  }

 private:
  std::string folder_;
};

class FlashFaults;

struct Fault {
  const char* name;
  std::string image_id;
  std::function<void(FlashFaults&)> arrange;    // before the flash starts
  std::function<void(FlashFaults&)> meanwhile;  // while it runs
  std::string message;                          // a regular expression of the "flash-done" message
  bool success;
  bool ejected;
  bool ledger_line;
};

class FlashFaults : public ::testing::TestWithParam<Fault> {
 public:
  void SetUp() override {
    if (const auto why = kiln::testing::loop_skip_reason(); !why.empty()) GTEST_SKIP() << why;
    for (const char* folder : {"home", "tmp", "scratch", "wrapped"}) fs::create_directories(dir_ / folder);
    std::ofstream(stick_file_, std::ios::binary).close();
    fs::resize_file(stick_file_, 96 << 20);
    stick_ = std::make_unique<Attached>(stick_file_);
    tools_ = Tools::for_this_machine().value();
    // The stand-in itself, with each call written down first.
    tools_.diskutil = dir_ / "wrapped/diskutil";
    write_executable(tools_.diskutil, "#!/bin/bash\nprintf '%s\\n' \"$*\" >> " + shell_quote(dir_ / "diskutil.log") +
                                          "\nexec " + shell_quote(Tools::for_this_machine().value().diskutil) + " \"$@\"\n");
  }

  // The plain image and its build record in the cache.
  void place_plain_image() {
    image_ = pattern_bytes(8 << 20, 3);
    const auto definition = *definition_by_id(kZephra);
    dir_.write("home/" + kCache + definition.file, image_);
    dir_.write("home/" + kCache + "build-record-1.json",
               ordered_json{{"out_iso", definition.file}, {"out_sha256", sha256_hex(image_)}}.dump());
  }

  // The installer of the settings route and the settings that carry secrets.
  void place_installer() {
    image_ = kiln::testing::gpt_image(
        8192, {{2048, 4096, kiln::testing::kBasicDataGuid, "ISO"}, {6144, 1024, kiln::testing::kEfiSystemGuid, "EFI"}});
    const auto definition = *definition_by_id(kLegion);
    dir_.write("home/" + kCache + definition.file, image_);
    dir_.write("home/" + kCache + "build-record-1.json",
               ordered_json{{"out_iso", definition.file}, {"out_sha256", sha256_hex(image_)}}.dump());
    config_ = *settings_input_from_json(
        json{{"prefs", {{"mode", "unattended"}, {"admin_username", "ada"}, {"hostname", "lab-7"}}},
             {"luks_passphrase", kLuks},
             {"admin_password", kAdmin}});
  }

  // A program the stand-in runs before it opens the stick: the first open is
  // the writer's, the second the read-back's, which gets `action`.
  void before_read_back(const std::string& action) {
    const std::string count = dir_ / "opens";
    write_executable(dir_ / "before-open", "#!/bin/bash\nn=$(( $(cat " + shell_quote(count) + " 2>/dev/null) + 1 ))\n" +
                                               "echo \"$n\" > " + shell_quote(count) + "\n[[ $n == 2 ]] || exit 0\n" +
                                               action + "\n");
    env_.push_back(std::make_unique<ScopedEnv>("KILNPRESS_TEST_BEFORE_OPEN", (dir_ / "before-open").c_str()));
  }

  void run_flash(const std::string& image_id, const std::function<void(FlashFaults&)>& meanwhile) {
    app_ = std::make_unique<App>(tools_, events_, secrets_,
                                 ProcessEnvironment{.home = dir_ / "home", .temp_dir = dir_ / "tmp"});
    app_->flash.use_scratch_folder(dir_ / "scratch");
    const Status started =
        flash_image(app_->flash_context(), app_->catalog, app_->secrets, image_id, stick_->device(), config_);
    ASSERT_TRUE(started) << started.error();
    if (meanwhile) meanwhile(*this);
    app_->flash.wait_until_idle();
  }

  std::vector<RecordingSink::Event> done_events() const {
    std::vector<RecordingSink::Event> done;
    for (const auto& event : events_.events()) {
      if (event.name == "flash-done") done.push_back(event);
    }
    return done;
  }

  bool ejected() const {
    const std::string calls = read_file(dir_ / "diskutil.log").value_or("");
    return calls.find("eject " + stick_->device() + "\n") != std::string::npos;
  }

  // Files under the test's folder, the stick aside, that hold a secret.
  std::vector<std::string> files_holding_secrets() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
      if (!entry.is_regular_file() || entry.path() == stick_file_) continue;
      const std::string bytes = read_file(entry.path()).value_or("");
      if (bytes.find(kLuks) != std::string::npos || bytes.find(kAdmin) != std::string::npos) {
        found.push_back(entry.path());
      }
    }
    return found;
  }

  TempDir dir_;
  std::string stick_file_ = dir_ / "stick.img";
  ScopedEnv home_env_{"HOME", (dir_ / "home").c_str()};
  ScopedEnv drives_{"KILNPRESS_TEST_LOOP_DRIVES", stick_file_.c_str()};
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  std::vector<std::unique_ptr<SmallTmpfs>> mounts_;
  std::unique_ptr<Attached> stick_;
  Tools tools_;
  std::string image_;
  std::optional<FlashConfig> config_;
  RecordingSink events_;
  MemorySecretStore secrets_;
  std::unique_ptr<App> app_;  // last: its flash is waited for before the rest goes
};

// A byte of the image's first sector, changed on the stick behind the writer's back.
std::string change_first_byte(FlashFaults& f) {
  const int changed = static_cast<unsigned char>(f.image_[0]) ^ 0xFF;
  char escaped[8];
  std::snprintf(escaped, sizeof escaped, "\\x%02x", changed);
  return "printf '" + std::string(escaped) + "' | dd of=" + shell_quote(f.stick_file_) +
         " bs=1 count=1 conv=notrunc status=none";
}

const Fault kFaults[] = {
    {"KilledWriter", kZephra,
     [](FlashFaults& f) {
       f.place_plain_image();
       // 8 MB at 2 MB/s: the writer is still at work when it is killed.
       f.env_.push_back(std::make_unique<ScopedEnv>("KILNPRESS_TEST_LOOP_WRITE_RATE", "2000000"));
     },
     [](FlashFaults& f) {
       // Our stick's writer only: other flashes may be running on this machine.
       const auto writer =
           kiln::testing::process_with(std::string("authopen") + '\0' + "-w" + '\0' + "--expected-bytes" + '\0' +
                                       std::to_string(f.image_.size()) + '\0' + f.stick_->device() + '\0');
       ASSERT_TRUE(writer.has_value()) << "no writer seen";
       ::kill(*writer, SIGKILL);
     },
     // Killed before the meter moved it reads as a cancelled authorisation;
     // after, as a write that stopped part-way.
     "Authorization cancelled — nothing written\\.|Write failed after \\d+%: the stick is incomplete and will not "
     "start "
     "a computer\\. Flash it again\\.",
     false, true, true},
    {"DetachedBeforeReadBack", kZephra,
     [](FlashFaults& f) {
       f.place_plain_image();
       f.before_read_back("/usr/sbin/losetup --detach " + shell_quote(f.stick_->node()));
     },
     nullptr, "Verify could not read the device: .+", false, true, true},
    {"ReadBackMismatch", kZephra,
     [](FlashFaults& f) {
       f.place_plain_image();
       f.before_read_back(change_first_byte(f));
     },
     nullptr, "Verify FAILED — the stick does not match the image\\.[\\s\\S]*first mismatch offset: not computed",
     false, true, true},
    {"FullTmpUnderTheInstallSettings", kLegion,
     [](FlashFaults& f) {
       f.place_installer();
       // Room for the copy of the installer, not for its 64 MiB config partition.
       f.mounts_.push_back(std::make_unique<SmallTmpfs>(f.dir_ / "tmp", 16));
     },
     nullptr, "Could not prepare the install settings: .+\\. Nothing was written\\.", false, false, true},
    {"FullHomeUnderTheLedger", kZephra,
     [](FlashFaults& f) {
       f.mounts_.push_back(std::make_unique<SmallTmpfs>(f.dir_ / "home", 12));
       f.place_plain_image();
       f.mounts_.back()->fill();
     },
     nullptr, "Flash complete — read-back verified, bootable USB written\\..*", true, true, false},
    {"CancelledAuthorisation", kZephra,
     [](FlashFaults& f) {
       f.place_plain_image();
       f.tools_.authopen = f.dir_ / "wrapped/authopen";
       write_executable(f.tools_.authopen, "#!/bin/bash\necho 'cancelled (-60006)' >&2\nexit 1\n");
     },
     nullptr, "Authorization cancelled — nothing written\\.", false, true, true},
};

TEST_P(FlashFaults, EndsOnceWithItsLedgerLineAndEjectAndLeavesNothingBehind) {
  const Fault& fault = GetParam();
  fault.arrange(*this);
  run_flash(fault.image_id, fault.meanwhile);
  if (fault.name == std::string("DetachedBeforeReadBack")) stick_->detached_elsewhere();

  const auto done = done_events();
  ASSERT_EQ(done.size(), 1u);
  const std::string message = done[0].payload["message"];
  EXPECT_TRUE(std::regex_match(message, std::regex(fault.message))) << message;
  EXPECT_EQ(done[0].payload["success"], fault.success) << message;
  EXPECT_EQ(ejected(), fault.ejected) << read_file(dir_ / "diskutil.log").value_or("");

  const std::string ledger = read_file(dir_ / ("home/" + kLedger)).value_or("");
  if (fault.ledger_line) {
    ASSERT_EQ(lines(ledger).size(), 1u) << ledger;
    const json entry = json::parse(lines(ledger)[0]);
    EXPECT_EQ(entry["result"], fault.success ? "success" : "failed");
    EXPECT_EQ(entry["message"], message);
  } else {
    EXPECT_EQ(ledger, "");
  }

  // Only the fixed scratch files stay; nothing of the flash's own is left in
  // TMPDIR, and no file anywhere holds a secret of the settings.
  static const std::set<std::string> kScratch = {"brenlowe-kiln-press.pv", "brenlowe-kiln-press.err",
                                                 "brenlowe-kiln-press.rbhash", "brenlowe-kiln-press.lock"};
  for (const auto& entry : fs::directory_iterator(dir_ / "scratch")) {
    EXPECT_TRUE(kScratch.contains(entry.path().filename())) << entry.path();
  }
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
  EXPECT_EQ(files_holding_secrets(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Rows, FlashFaults, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kiln
