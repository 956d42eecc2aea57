/*
 * Runs NetworkManager's nmcli with untranslated messages and turns its terse, colon-separated
 * output into Wi-Fi device names and access point records. run_nmcli is where the process starts.
 * wifi_devices and access_points each run one listing, cut every line with split_terse and pick
 * fields by position. network_manager_absent lets a missing nmcli or a stopped service read as no
 * Wi-Fi.
 */
#include "standins/nmcli.h"

#include <charconv>

#include "base/text.h"
#include "platform/process.h"

namespace kiln::standin {
namespace {

// from_chars reads the leading digits and stops at the first other character, so "2437 MHz" gives
// 2437; when no digit leads ("--") or the number overflows int, value is left at 0.
int leading_number(std::string_view text) {
  int value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// nmcli writes "--" for a value it does not have.
std::string value_or_empty(std::string value) { return value == "--" ? std::string() : value; }

}  // namespace

std::vector<std::string> split_terse(std::string_view line) {
  // Starts with one empty field, so an empty line yields one empty field and a trailing ":" adds
  // an empty last field.
  std::vector<std::string> fields(1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    // A backslash with nothing after it is kept as a plain character.
    if (line[i] == '\\' && i + 1 < line.size()) {
      fields.back() += line[++i];
    } else if (line[i] == ':') {
      fields.emplace_back();
    } else {
      fields.back() += line[i];
    }
  }
  return fields;
}

Result<std::string> run_nmcli(const std::string& nmcli, const std::vector<std::string>& args,
                              std::optional<std::string> input) {
  std::vector<std::string> argv = {nmcli};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessOptions options;
  options.input = std::move(input);
  options.err = Output::kCapture;
  // Its messages are read, so they must not be translated.
  options.extra_env = {{"LC_ALL", "C"}};
  auto done = run(argv, options);
  if (!done) return fail(nmcli + ": " + done.error());
  if (!done->status.success()) {
    // Standard error is preferred, with standard output used when error is empty and the exit
    // status described when both are; trimming drops the trailing newline.
    const std::string message(trim(lossy_utf8(done->err.empty() ? done->out : done->err)));
    return fail(message.empty() ? nmcli + ": " + done->status.describe() : message);
  }
  return std::move(done->out);
}

bool network_manager_absent(const std::string& nmcli, std::string_view message) {
  // The first test matches run_nmcli's own start-failure text, which begins with the nmcli path.
  return message.starts_with(nmcli + ": No such file") ||
         message.find("NetworkManager is not running") != std::string_view::npos;
}

std::vector<std::string> wifi_devices(const std::string& nmcli, std::string* note) {
  std::vector<std::string> devices;
  auto listing = run_nmcli(nmcli, {"-t", "-f", "DEVICE,TYPE", "device"});
  if (!listing) {
    if (!network_manager_absent(nmcli, listing.error()) && note) *note = listing.error();
    return devices;
  }
  for (const auto line : lines(*listing)) {
    const auto fields = split_terse(line);
    // The type must be exactly "wifi", so devices such as "wifi-p2p" are left out.
    if (fields.size() >= 2 && fields[1] == "wifi" && !fields[0].empty()) devices.push_back(fields[0]);
  }
  return devices;
}

Result<std::vector<AccessPoint>> access_points(const std::string& nmcli, const std::string& device) {
  auto listing = run_nmcli(nmcli, {"-t", "-f", "IN-USE,SSID,CHAN,FREQ,SIGNAL,SECURITY", "device", "wifi", "list",
                                   "ifname", device, "--rescan", "no"});
  if (!listing) return std::move(listing).take_error();
  std::vector<AccessPoint> points;
  for (const auto line : lines(*listing)) {
    auto fields = split_terse(line);
    // Shorter lines are skipped; fields past the sixth are ignored.
    if (fields.size() < 6) continue;
    AccessPoint point;
    point.in_use = fields[0] == "*";
    point.ssid = fields[1];
    point.channel = value_or_empty(fields[2]);
    point.frequency_mhz = leading_number(fields[3]);
    point.signal_percent = leading_number(fields[4]);
    point.security = value_or_empty(fields[5]);
    points.push_back(std::move(point));
  }
  return points;
}

}  // namespace kiln::standin
