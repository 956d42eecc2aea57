#include "flash/flash_thread.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "events/event_payloads.h"
#include "base/files.h"
#include "base/text.h"
#include "base/human.h"
#include "catalog/image_tools.h"
#include "flash/readback.h"
#include "flash/write_progress.h"
#include "platform/diskutil.h"
#include "platform/process.h"
#include "platform/shell_quote.h"

namespace kiln {
namespace {

using namespace std::chrono_literals;

constexpr const char* kRemovableVolumesPane =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_RemovableVolume";

// What an interrupted flash (the program told to quit) left on the stick.
constexpr const char* kInterruptedBeforeWrite =
    "Flash interrupted: Brenlowe Kiln Press was told to quit before writing. Nothing was written.";
constexpr const char* kInterruptedInVerify =
    "Flash interrupted during the verify: Brenlowe Kiln Press was told to quit. The stick was written but not "
    "checked. Check it later with Check this stick.";
std::string interrupted_in_write(std::uint8_t percent) {
  return "Flash interrupted after " + std::to_string(std::min<std::uint8_t>(percent, 100)) +
         " %: Brenlowe Kiln Press was told to quit. The stick is incomplete and will not start a computer. Flash it "
         "again.";
}

// One flash, step by step. Each step either moves on or ends the flash with
// its final message.
class FlashRun {
 public:
  FlashRun(const FlashContext& context, FlashJob job)
      : ctx_(context), job_(std::move(job)), diskutil_(context.tools), path_(job_.image_path) {}

  FlashDone run() {
    if (auto failed = check_source()) return *failed;
    // All of them now: one in the way later would stop a flash that has erased the stick.
    for (const auto& scratch : {files().pv, files().err, files().rbhash}) {
      if (auto claimed = claim_scratch_file(scratch); !claimed) return failure(claimed.error());
    }
    if (auto failed = prepare_composite()) return *failed;
    if (stopped()) return failure(kInterruptedBeforeWrite);

    auto size = raw_image_size(path_, tools());
    if (!size) return failure(size.error());
    size_ = *size;
    if (auto failed = check_fits()) return *failed;
    std::future<Result<std::string>> source_hash = source_digest();

    if (auto failed = route_checks()) return *failed;
    if (stopped()) return failure(kInterruptedBeforeWrite);
    if (auto failed = write()) return *failed;

    ReadbackRequest readback{path_, job_.device, size_, pv_path(tools()), [this] { return stopped(); }};
    if (auto verified = verify_readback(readback, files(), tools(), events(), ctx_.timing, std::move(source_hash));
        !verified) {
      diskutil_.eject(job_.device);
      return failure(stopped() ? kInterruptedInVerify : verified.error());
    }
    if (is_pi_card(job_.route)) {
      if (auto personalised = ctx_.routes.personalize_pell(job_.device, job_.image_id, enrollment_); !personalised) {
        diskutil_.eject(job_.device);
        return failure(personalised.error());
      }
    }
    diskutil_.eject(job_.device);
    return FlashDone{true, final_message()};
  }

 private:
  const Tools& tools() const { return ctx_.tools; }
  EventSink& events() { return ctx_.events; }
  const ScratchFiles& files() const { return ctx_.state.files; }
  Ledger& ledger() { return ctx_.state.ledger; }
  static FlashDone failure(std::string message) { return FlashDone{false, std::move(message)}; }
  bool stopped() const { return ctx_.state.stop_requested(); }
  void status_line(const std::string& line) { emit(events(), Progress{std::nullopt, line}); }

  // The image must be the file the catalog vouches for before anything is
  // erased. Pell images are checked against their signed manifest instead.
  std::optional<FlashDone> check_source() {
    if (!job_.expected_sha256) return std::nullopt;
    if (is_pi_card(job_.route)) {
      ledger().set_sha(*job_.expected_sha256);
      return std::nullopt;
    }
    status_line("Verifying image checksum (SHA-256)…");
    auto actual = file_sha256(job_.image_path, tools());
    if (!actual) return failure(actual.error() + ". Nothing was written.");
    if (ascii_lower(*actual) != ascii_lower(*job_.expected_sha256)) {
      return failure("Image checksum FAILED: the file does not match the catalog. Nothing was written.\n\nexpected sha256: " +
                     *job_.expected_sha256 + "\nactual sha256: " + *actual + "\nfile: " + job_.image_path);
    }
    ledger().set_sha(*actual);
    checked_digest_ = *actual;
    return std::nullopt;
  }

  // A stick too small would be erased and then fail when it is full.
  std::optional<FlashDone> check_fits() const {
    if (job_.device_bytes == 0 || size_ <= job_.device_bytes) return std::nullopt;
    return failure("The image needs " + human(size_) + " (" + std::to_string(size_) + " bytes), but " + job_.device +
                   " holds only " + human(job_.device_bytes) + " (" + std::to_string(job_.device_bytes) +
                   " bytes). Pick a larger stick. Nothing was written.");
  }

  std::optional<FlashDone> prepare_composite() {
    if (job_.route != FlashRoute::kSettings || !job_.install_document) return std::nullopt;
    emit(events(), PhaseEvent{"prepare", 0, 2, std::nullopt});
    status_line("Preparing your install settings…");
    auto prepared = ctx_.routes.prepare_composite(job_.image_path, *job_.install_document);
    if (!prepared) return failure("Could not prepare the install settings: " + prepared.error() + ". Nothing was written.");
    composite_ = std::move(*prepared);
    path_ = composite_->path;
    return std::nullopt;
  }

  // The digest the read-back must match. When the file written is the file
  // just checked against the catalog, that digest is it: hashing it again
  // would cost a full read, and the read-back is then held to the catalog's
  // digest itself. Otherwise the source is hashed while the write runs; if
  // the flash ends first, that thread finishes on its own, unobserved.
  std::future<Result<std::string>> source_digest() {
    if (checked_digest_ && path_ == job_.image_path && !path_.ends_with(".xz")) {
      std::promise<Result<std::string>> known;
      known.set_value(*checked_digest_);
      return known.get_future();
    }
    std::packaged_task<Result<std::string>()> task([path = path_, tools = tools()] { return source_sha256(path, tools); });
    auto future = task.get_future();
    try {
      std::thread(std::move(task)).detach();
    } catch (const std::system_error&) {
      std::fputs("failed to spawn thread\n", stderr);
      std::abort();
    }
    return future;
  }

  std::optional<FlashDone> route_checks() {
    if (is_pi_card(job_.route)) {
      status_line("Verifying Brenlowe OS Pell release manifest + SHA-256…");
      if (auto verified = ctx_.routes.verify_pell_manifest(path_, size_, job_.image_id); !verified) {
        return failure(verified.error());
      }
    }
    if (job_.route == FlashRoute::kPi5) {
      status_line("Registering this burn with the Brenlowe adoption service…");
      auto enrolled = ctx_.routes.create_enrollment(job_.catalog_image);
      if (!enrolled) return failure(enrolled.error() + ". No media was written; adoption is required for this image.");
      enrollment_ = std::move(*enrolled);
    }
    return std::nullopt;
  }

  // The write script: the image (expanded on the fly when compressed),
  // metered when pv is here, into the authorisation helper, which is told
  // how many bytes make the whole image. Every stage but the meter (whose
  // output is its progress) adds its complaints to the error file.
  Result<std::string> write_script(const std::optional<std::string>& meter) const {
    const std::string image = shell_quote(path_);
    const std::string size = shell_quote(std::to_string(size_));
    const std::string metered = meter ? shell_quote(*meter) + " -n -s " + size : "";
    const std::string to_meter = " 2>" + shell_quote(files().pv);
    const std::string to_errors = " 2>>" + shell_quote(files().err);
    std::string source;
    if (!path_.ends_with(".xz")) {
      source = meter ? metered + " " + image + to_meter : "cat " + image + to_errors;
    } else {
      const auto xz = xz_path(tools());
      if (!xz) return fail("xz is required to flash Brenlowe OS Pell");
      source = shell_quote(*xz) + " -dc " + image + to_errors + (meter ? " | " + metered + to_meter : "");
    }
    return "set -o pipefail; " + source + " | " + shell_quote(tools().authopen) + " -w --expected-bytes " + size +
           " " + shell_quote(job_.device) + to_errors;
  }

  std::optional<FlashDone> write() {
    status_line("Unmounting " + job_.device + "…");
    diskutil_.unmount_disk_force(job_.device);
    emit(events(), PhaseEvent{"write", 1, 2, std::nullopt});
    status_line("Authorize the write (password / Touch ID)…");

    const auto meter = pv_path(tools());
    auto script = write_script(meter);
    if (!script) return failure(script.error());
    SpeedWindow window;
    std::uint8_t highest_percent = 0;
    MeteredPipeline pipeline;
    pipeline.name = "writer";
    pipeline.script = *script;
    if (meter) pipeline.meter_file = files().pv;
    pipeline.keep_unmounted = [this] { diskutil_.unmount_disk_force(job_.device); };
    pipeline.stop_requested = [this] { return stopped(); };
    pipeline.on_poll = [&](std::optional<std::uint8_t> percent) {
      if (!meter) {
        status_line("Writing…");
      } else if (percent) {
        report_write_progress(window, *percent);
        highest_percent = std::max(highest_percent, *percent);
      }
    };
    const auto exit = run_metered(pipeline, tools(), ctx_.timing);
    if (!exit) return failure(exit.error());

    (void)kiln::run({tools().sync});  // its outcome changes nothing
    if (exit->success()) return std::nullopt;
    // The meter's last word may have come after the last poll.
    if (meter) highest_percent = std::max(highest_percent, meter_percent(read_file(files().pv).value_or("")).value_or(0));
    diskutil_.eject(job_.device);
    if (stopped()) return failure(interrupted_in_write(percent_surely_taken(highest_percent)));
    const WriteFailure classified =
        classify_write_failure(lossy_utf8(read_file(files().err).value_or("")), percent_surely_taken(highest_percent));
    if (classified.permission) open_privacy_settings();
    return failure(classified.message);
  }

  // The meter counts what went into the pipe, which holds up to a megabyte
  // that a writer refused or cancelled never took: only beyond that did
  // bytes surely go out. 0 when none surely did.
  std::uint8_t percent_surely_taken(std::uint8_t metered) const {
    constexpr std::uint64_t kPipeCapacity = 1 << 20;
    const auto bytes = static_cast<std::uint64_t>(std::min<std::uint8_t>(metered, 100)) * size_ / 100;
    return bytes > kPipeCapacity ? metered : 0;
  }

  void report_write_progress(SpeedWindow& window, std::uint8_t percent) {
    if (window.add({ctx_.timing.now(), percent})) {
      if (const auto speed = window.speed(size_)) {
        emit(events(), *speed);
        last_speed_ = speed;
        emit(events(), PhaseEvent{"write", 1, 2, write_eta_secs(size_, percent, *speed)});
      }
    }
    emit(events(), Progress{std::min<std::uint8_t>(percent, 100), "Writing… " + std::to_string(percent) + "%"});
  }

  void open_privacy_settings() {
    ProcessOptions options;
    options.out = Output::kDiscard;
    options.die_with_parent = false;  // left to show the page after we end
    (void)Process::start({tools().open, kRemovableVolumesPane}, options);  // not waited for
  }

  std::string final_message() const {
    std::string speed_part;
    if (last_speed_) {
      char mbps[32];
      std::snprintf(mbps, sizeof mbps, "%.1f", last_speed_->mbps);
      speed_part = " " + last_speed_->label + ": " + mbps + " MB/s sustained write.";
    }
    if (job_.route == FlashRoute::kPi5) {
      return "Flash complete — read-back verified; wired Pi 5 is enrolled for tailnet, SSH, and call-home." + speed_part;
    }
    if (job_.route == FlashRoute::kPell) return "Flash complete — read-back verified and provisioned for Wi-Fi + tailnet." + speed_part;
    std::string settings_part;
    if (composite_) {
      settings_part = " Install settings written and read back from the stick: " + composite_->summary + ".";
    } else if (job_.route == FlashRoute::kSettings) {
      settings_part =
          " Attended install: no settings were written; the installer will ask for the disk passphrase and your account.";
    }
    return "Flash complete — read-back verified, bootable USB written." + settings_part + speed_part;
  }

  FlashContext ctx_;
  FlashJob job_;
  DiskUtil diskutil_;
  std::string path_;  // the image written: the composite once prepared
  std::uint64_t size_ = 0;
  std::optional<std::string> checked_digest_;  // of job_.image_path, against the catalog
  std::optional<PreparedComposite> composite_;
  std::optional<Enrollment> enrollment_;
  std::optional<WriteSpeed> last_speed_;
};

}  // namespace

void run_flash(const FlashContext& context, FlashJob job) {
  context.state.ledger.open(job.iso_name, job.version, job.device);
  FlashRun flash(context, std::move(job));
  const FlashDone done = flash.run();
  flash_done(context.state.ledger, context.tools, context.events, done);
}  // the composite, if any, is destroyed after "flash-done"

}  // namespace kiln
