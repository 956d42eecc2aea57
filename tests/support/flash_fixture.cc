#include "tests/support/flash_fixture.h"

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <fstream>
#include <thread>

#include "base/files.h"
#include "base/text.h"
#include "catalog/image_tools.h"
#include "flash/flash_request.h"
#include "platform/process.h"
#include "platform/shell_quote.h"
#include "tests/support/test_files.h"

namespace kiln::testing {
namespace {

// Relative to HOME; add_image and add_pell_image both place files here.
constexpr const char* kCache = "Library/Caches/network.marrowick.kilnpress/images/";

// disk1 is listed as internal and disk0 and disk8 as external; the info rules below answer for
// disk0 and disk8.
constexpr const char* kListPhysical =
    "/dev/disk1 (internal, physical):\n"
    "   #:                       TYPE NAME                    SIZE       IDENTIFIER\n"
    "   0:      GUID_partition_scheme                        *500.3 GB   disk1\n"
    "\n"
    "/dev/disk0 (external, physical):\n"
    "   #:                       TYPE NAME                    SIZE       IDENTIFIER\n"
    "   0:     FDisk_partition_scheme                        *1.0 GB     disk0\n"
    "\n"
    "/dev/disk8 (external, physical):\n"
    "   #:                       TYPE NAME                    SIZE       IDENTIFIER\n"
    "   0:      GUID_partition_scheme                        *2.0 TB     disk8\n";

// One info block in key: value lines, always with USB protocol and removable media.
std::string disk_info(const std::string& name, const std::string& media, const std::string& size_text,
                      const std::string& bytes) {
  return "   Device Identifier:         " + name + "\n"
         "   Device Node:               /dev/" + name + "\n"
         "   Device / Media Name:       " + media + "\n"
         "   Protocol:                  USB\n"
         "   Disk Size:                 " + size_text + " (" + bytes + " Bytes) (exactly 1953125 512-Byte-Units)\n"
         "   Removable Media:           Removable\n";
}

}  // namespace

// The first 64 characters of sha256sum's output are the hex digest before the name; a failed run
// gives an empty string.
std::string sha256_hex(const std::string& bytes) {
  ProcessOptions options;
  options.input = bytes;
  auto hashed = run({"/usr/bin/sha256sum"}, options);
  return hashed ? hashed->out.substr(0, 64) : std::string();
}

FlashFixture::FlashFixture(const std::string& home_name)
    : home(dir / home_name), fakes_(dir / "fakes"), device_(dir / "stick.bin") {
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(fakes_);
  std::filesystem::create_directories(dir / "optional");
  std::filesystem::create_directories(dir / "scratch");
  // The stick starts as 4096 zero bytes.
  std::ofstream(device_) << std::string(4096, '\0');
  // HOME points at the fixture's home for its whole life, so code that looks under the user's home
  // finds this one.
  home_env_ = std::make_unique<ScopedEnv>("HOME", home.c_str());

  diskutil_ = std::make_unique<FakeProgram>(fakes_, "diskutil");
  diskutil_->on({"list", "physical"}, {kListPhysical});
  diskutil_->on({"info", "/dev/disk0"}, {disk_info("disk0", "Kiln Test Stick", "1.0 GB", "1000000000")});
  diskutil_->on({"info", "/dev/disk8"}, {disk_info("disk8", "Big Drive", "2.0 TB", "2000000000000")});
  // Rules are tried in order, so this status-1 answer applies only to /dev paths other than disk0
  // and disk8.
  diskutil_->on({"info", "/dev/*"}, {"", 1});
  // Any other call succeeds with no output.
  diskutil_->otherwise({""});
  open_ = std::make_unique<FakeProgram>(fakes_, "open");
  open_->otherwise({""});

  // The stick: writes land in a file, reads come from it. Modes are read
  // from files beside the script so a test can change them.
  write_executable(fakes_ + "/authopen", "#!/bin/bash\n"
                   "dev=" + shell_quote(device_) + "\nfakes=" + shell_quote(fakes_) +
                   "\nscratch=" + shell_quote(dir / "scratch") + "\n" + R"SCRIPT(
if [[ "$1" == -w ]]; then
  [[ "$2" == --expected-bytes && "$4" == /dev/disk0 ]] || { echo "unexpected arguments $*" >&2; exit 2; }
  mode=$(cat "$fakes/write_mode"); throttle=$(cat "$fakes/throttle" 2>/dev/null)
  case "$mode" in
    ok) if [[ -n "$throttle" ]]; then /usr/bin/pv -q -L "$throttle" > "$dev"; else cat > "$dev"; fi ;;
    deny) echo "open /dev/disk0: Operation not permitted" >&2; exit 1 ;;
    cancel) exit 1 ;;  # a dismissed prompt: nothing is read
    fail) head -c 100 > "$dev"; echo "write error: No space left on device" >&2; echo >&2; exit 1 ;;
    die) head -c 2000000 > "$dev"
         # The meter speaks only while bytes move: keep taking a few.
         until grep -qs '[1-9]' "$scratch/brenlowe-kiln-press.pv"; do head -c 4096 >> "$dev"; sleep 0.1; done
         kill -KILL $$ ;;
  esac
else
  [[ "$1" == --expected-bytes && "$3" == /dev/rdisk0 ]] || { echo "unexpected arguments $*" >&2; exit 2; }
  case "$(cat "$fakes/read_mode")" in
    ok) cat "$dev" ;;
    corrupt) tr 'a' 'b' < "$dev" ;;
    short) head -c 1000 "$dev"; echo "read 1000 of $2 bytes from $3: the disk ended early" >&2; exit 1 ;;
    empty) echo "authorization failed: user cancelled (-60006)" >&2; exit 1 ;;
  esac
fi
)SCRIPT");
  // The script reads write_mode, throttle and read_mode at every start, so they must exist before
  // the first flash. Writes are accepted only as "-w --expected-bytes N /dev/disk0" and reads only
  // as "--expected-bytes N /dev/rdisk0"; anything else exits 2. In "die" mode it writes 2000000
  // bytes, keeps feeding 4096 more every 0.1 s until the meter file in scratch shows a nonzero
  // digit, then kills itself with SIGKILL.
  writer("ok");
  // For reads, "corrupt" turns each 'a' into 'b', and "short" stops after 1000 bytes with status
  // 1.
  reader("ok");
  // pv and xz are linked into the fixture's own optional folder, so without_pv() can remove pv for
  // one test only.
  for (const char* tool : {"pv", "xz"}) std::filesystem::create_symlink(std::string("/usr/bin/") + tool, dir / (std::string("optional/") + tool));

  Tools tools = Tools::with_standins(fakes_);
  tools.optional_tool_dirs = {dir / "optional"};
  app = std::make_unique<App>(tools, events, secrets, ProcessEnvironment{.home = home});
  app->flash.use_scratch_folder(dir / "scratch");
  // Quick polls, and a clock a second further on at every look: speeds and
  // remaining times appear after a few polls instead of seconds of writing.
  app->timing.interval = std::chrono::milliseconds(20);
  // Each call gives one more second past the epoch (1 s, then 2 s, …); the counter sits in an
  // atomic behind a shared_ptr, so copies of this function and polling threads count together.
  app->timing.now = [ticks = std::make_shared<std::atomic<int>>(0)] {
    return Clock::time_point{} + std::chrono::seconds(++*ticks);
  };
}

// Waits for a running flash before any member, the temp folder included, is destroyed.
FlashFixture::~FlashFixture() { wait_until_idle(); }

std::string FlashFixture::add_image(const std::string& file, const std::string& content,
                                    const std::string& recorded_digest, const std::string& version) {
  // home.substr(dir.path().size() + 1) makes home relative to dir: with dir /tmp/x and home
  // /tmp/x/home it gives "home".
  const std::string path = dir.write(home.substr(dir.path().size() + 1) + "/" + kCache + file, content);
  // An empty recorded_digest records the content's true SHA-256; passing one lets a test record a
  // wrong digest.
  ordered_json record{{"out_iso", file}, {"out_sha256", recorded_digest.empty() ? sha256_hex(content) : recorded_digest}};
  if (!version.empty()) record["version"] = version;
  std::ofstream(parent_of(path) + "/build-record-" + file + ".json") << record.dump();
  return path;
}

std::string FlashFixture::add_pell_image(const std::string& id, const std::string& file, const std::string& version,
                                         const std::string& raw) {
  // Writing empty content creates the cache folders and the file; the compressed bytes replace it
  // below.
  const std::string path = dir.write(home.substr(dir.path().size() + 1) + "/" + kCache + file, "");
  ProcessOptions options;
  options.input = raw;
  const std::string compressed = run({"/usr/bin/xz", "-c"}, options)->out;
  std::ofstream(path, std::ios::binary) << compressed;
  // The digest is of the compressed bytes, while uncompressed_bytes gives the raw size.
  const ordered_json manifest{{"schema", "brenlowe.appliance-image/1"}, {"id", id},
                              {"version", version},                     {"os", "Fedora IoT"},
                              {"arch", "aarch64"},                      {"boards", {"rpi4"}},
                              {"compressed_bytes", compressed.size()},  {"uncompressed_bytes", raw.size()},
                              {"sha256", sha256_hex(compressed)}};
  std::ofstream(path + ".manifest.json") << manifest.dump();
  return path;
}

// An empty throttle writes an empty file, which the script takes as no limit.
void FlashFixture::writer(const std::string& mode, const std::string& throttle) {
  std::ofstream(fakes_ + "/write_mode") << mode;
  std::ofstream(fakes_ + "/throttle") << throttle;
}

void FlashFixture::reader(const std::string& mode) { std::ofstream(fakes_ + "/read_mode") << mode; }

// Removes only the link in the optional folder.
void FlashFixture::without_pv() { std::filesystem::remove(dir / "optional/pv"); }

Status FlashFixture::start_flash(const std::string& image_id, const std::string& device,
                                 const std::optional<FlashConfig>& config) {
  return flash_image(app->flash_context(), app->catalog, app->secrets, image_id, device, config);
}

// Waits only when flash_image accepted the request; a refused one returns its status at once.
Status FlashFixture::flash(const std::string& image_id, const std::string& device,
                           const std::optional<FlashConfig>& config) {
  Status started = start_flash(image_id, device, config);
  if (started) wait_until_idle();
  return started;
}

void FlashFixture::wait_until_idle() {
  if (app) app->flash.wait_until_idle();
}

// A missing device file reads as empty.
std::string FlashFixture::device_bytes() const { return read_file(device_).value_or(""); }

std::string FlashFixture::ledger() const {
  return read_file(home + "/Library/Application Support/network.marrowick.kilnpress/burn-ledger.jsonl").value_or("");
}

ordered_json FlashFixture::last_ledger_entry() const {
  const std::string text = ledger();
  const auto all = lines(text);
  // An empty ledger gives a null value; otherwise the last line is parsed.
  return all.empty() ? ordered_json() : ordered_json::parse(all.back());
}

std::vector<std::string> FlashFixture::event_lines() const {
  std::vector<std::string> out;
  // Each line is the event name, a space, and the compacted payload.
  for (const auto& e : events.events()) out.push_back(e.name + " " + compact(e.payload));
  return out;
}

}  // namespace kiln::testing
