/*
 * Turns a newfs_msdos command line into a mkfs.fat command line and runs it. parse separates
 * getopt-style options from the single operand. valid checks their values. newfs_msdos_main then
 * maps each option to its mkfs.fat spelling and runs the formatter with its standard error
 * captured. Any parse or value failure stops before a process is started.
 */
#include "standins/newfs_msdos_tool.h"

#include <map>
#include <optional>

#include "base/text.h"
#include "platform/process.h"

namespace kiln::standin {
namespace {

constexpr int kUsageStatus = 64;  // EX_USAGE
constexpr const char* kUsage =
    "usage: newfs_msdos [-F 12|16|32] [-c sectors-per-cluster] [-s total-sectors] [-v label] special\n";

// Options are keyed by letter; a repeated letter keeps its last value, because each one overwrites
// the map entry.
struct Request {
  std::map<char, std::string> options;
  std::string special;
};

// getopt's rules, "-F 32" or "-F32", options before the one operand; an
// operand never starts with "-", so mkfs.fat cannot take it for an option.
std::optional<Request> parse(const std::vector<std::string>& args) {
  Request request;
  std::size_t i = 0;
  for (; i < args.size() && args[i].starts_with('-'); ++i) {
    // A lone "-" reads as option '-', which is not in the accepted set, so "-" and "--" are
    // refused rather than taken as the operand or as an end of options.
    const char option = args[i].size() > 1 ? args[i][1] : '-';
    if (std::string_view("Fcsv").find(option) == std::string_view::npos) return std::nullopt;
    if (args[i].size() > 2) {
      request.options[option] = args[i].substr(2);
    } else if (++i < args.size()) {
      request.options[option] = args[i];
    } else {
      return std::nullopt;
    }
  }
  if (i + 1 != args.size()) return std::nullopt;
  request.special = args[i];
  return request;
}

bool valid(const Request& request) {
  const auto& options = request.options;
  if (options.contains('F') && options.at('F') != "12" && options.at('F') != "16" && options.at('F') != "32") {
    return false;
  }
  for (const char numeric : {'c', 's'}) {
    // A value parse_u64 cannot read counts as 0 here, so text and zero are refused alike; this
    // also makes the dereference in the line below safe to reach.
    if (options.contains(numeric) && parse_u64(options.at(numeric)).value_or(0) == 0) return false;
  }
  // mkfs.fat counts the size in 1 KiB blocks.
  return !options.contains('s') || *parse_u64(options.at('s')) % 2 == 0;
}

}  // namespace

int newfs_msdos_main(const std::vector<std::string>& args, const std::string& mkfs_fat, std::ostream& out,
                     std::ostream& err) {
  const auto request = parse(args);
  if (!request || !valid(*request)) {
    err << kUsage;
    return kUsageStatus;
  }
  std::vector<std::string> argv = {mkfs_fat, "-S", "512"};
  const auto& options = request->options;
  if (options.contains('F')) argv.insert(argv.end(), {"-F", options.at('F')});
  if (options.contains('c')) argv.insert(argv.end(), {"-s", options.at('c')});
  if (options.contains('v')) argv.insert(argv.end(), {"-n", options.at('v')});
  argv.push_back(request->special);
  // mkfs.fat takes the size as a block count after the device, so -s 131072 becomes 65536.
  if (options.contains('s')) argv.push_back(std::to_string(*parse_u64(options.at('s')) / 2));

  ProcessOptions run_options;
  run_options.err = Output::kCapture;
  auto done = run(argv, run_options);
  if (!done) {
    err << "newfs_msdos: cannot run " << mkfs_fat << ": " << done.error() << "\n";
    return 1;
  }
  out << done->out;
  err << done->err;
  if (done->status.success()) return 0;
  // A formatter killed rather than exited has no code of its own and reports 1.
  return done->status.exited ? done->status.code : 1;
}

}  // namespace kiln::standin
