/*
 * Decides what `open` does with one address and, for web and file addresses, launches a desktop
 * opener without waiting for it. The scheme is compared in lower case, but the address is passed
 * on as given. System Settings addresses and a missing desktop session end with a note and status
 * 0; any other address ends with status 1.
 */
#include "standins/open_tool.h"

#include <unistd.h>

#include <string_view>

#include "base/files.h"
#include "base/text.h"
#include "platform/process.h"

namespace kiln::standin {
namespace {

constexpr const char* kXdgOpen = "/usr/bin/xdg-open";

// An unset variable and an empty one both count as no value.
bool has_value(const char* variable) { return !env_var(variable).value_or("").empty(); }

bool starts_with_any(std::string_view text, std::initializer_list<std::string_view> prefixes) {
  for (const auto prefix : prefixes) {
    if (text.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> desktop_opener() {
  if (!has_value("DISPLAY") && !has_value("WAYLAND_DISPLAY")) return std::nullopt;
  if (::access(kXdgOpen, X_OK) != 0) return std::nullopt;
  return kXdgOpen;
}

int open_main(const std::vector<std::string>& args, const std::optional<std::string>& opener, std::ostream& err) {
  if (args.size() != 1) {
    err << "usage: open <address>\n";
    return 1;
  }
  const std::string& address = args.front();
  const std::string lower = ascii_lower(address);
  if (lower.starts_with("x-apple.systempreferences:")) {
    err << "open: no system settings pane for " << address
        << " on this system; that macOS permission does not apply on Linux, where a write to a drive asks for an"
           " administrator's password instead\n";
    return 0;
  }
  // Only these schemes go to the opener, so a bare path or any other scheme is refused with status
  // 1.
  if (!starts_with_any(lower, {"http://", "https://", "file:"})) {
    err << "open: nothing here opens " << address << "\n";
    return 1;
  }
  if (!opener) {
    err << "open: no desktop session to show " << address << "; open it in a browser yourself\n";
    return 0;
  }
  ProcessOptions options;
  options.out = Output::kInherit;
  options.die_with_parent = false;  // left to show the page after we end
  options.err = Output::kInherit;
  if (auto started = Process::start({*opener, address}, options); !started) {
    err << "open: could not start " << *opener << ": " << started.error() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace kiln::standin
