#include "base/leftover_owner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <sstream>

#include "base/files.h"
#include "base/text.h"

namespace kiln {
namespace {

// When the process started, in seconds since the epoch; none when no
// process has this id or it is a zombie (ended, not yet reaped).
std::optional<double> started_at(pid_t pid) {
  const auto stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return std::nullopt;
  // Fields after the command name, which may hold spaces and parentheses.
  const auto close = stat->rfind(") ");
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat->substr(close + 2));
  std::string field;
  std::string state;
  unsigned long long ticks = 0;
  for (int index = 3; fields >> field; ++index) {
    if (index == 3) state = field;
    if (index == 22) {
      ticks = parse_u64(field).value_or(0);
      break;
    }
  }
  if (state == "Z" || state == "X") return std::nullopt;
  const auto boot = read_file("/proc/stat");
  if (!boot) return std::nullopt;
  for (const auto line : lines(*boot)) {
    if (line.starts_with("btime ")) {
      const auto seconds = parse_u64(trim(line.substr(6)));
      if (!seconds) return std::nullopt;
      return static_cast<double>(*seconds) + static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<pid_t> pid_after_prefix(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return std::nullopt;
  const std::string_view rest = name.substr(prefix.size());
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
  if (error != std::errc() || end == rest.data() || pid <= 0) return std::nullopt;
  return pid;
}

bool left_by_dead_process(const std::string& path, pid_t maker) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode) || info.st_uid != ::geteuid()) return false;
  if (maker == ::getpid()) return false;
  const auto started = started_at(maker);
  // A second's grace: the boot time and the start are whole seconds and ticks.
  return !started || *started > static_cast<double>(info.st_mtim.tv_sec) + 1.0;
}

}  // namespace kiln
