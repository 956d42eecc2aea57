/*
 * Turns the test environment's drive list into TestLoopDrive entries and reads the write rate and
 * the before-open program, all only in builds with KILNPRESS_TEST_HOOKS; without them the three
 * accessors answer nothing and run nothing.
 */
#include "standins/test_loop_drives.h"

#include "base/files.h"
#include "base/text.h"
#include "platform/process.h"

namespace kiln::standin {

std::vector<TestLoopDrive> parse_test_loop_drives(std::string_view value) {
  std::vector<TestLoopDrive> drives;
  for (auto item : split_any(value, ",")) {
    item = trim(item);
    TestLoopDrive drive;
    // Only a trailing "=sd" marks a card, so "/tmp/x=sd/b.img" keeps its inner one as part of the
    // path.
    if (item.ends_with("=sd")) {
      drive.sd = true;
      item.remove_suffix(3);
    }
    // Drops empty items, such as those from ",," or from a bare "=sd".
    if (item.empty()) continue;
    drive.backing_file = std::string(item);
    drives.push_back(std::move(drive));
  }
  return drives;
}

#ifdef KILNPRESS_TEST_HOOKS

std::vector<TestLoopDrive> test_loop_drives() {
  return parse_test_loop_drives(env_var(kTestLoopDrivesVariable).value_or(""));
}

std::optional<std::uint64_t> test_loop_write_rate() {
  const auto rate = parse_u64(trim(env_var(kTestLoopWriteRateVariable).value_or("")));
  // Zero counts as unset, as does text that does not parse, so writes run unthrottled.
  if (!rate || *rate == 0) return std::nullopt;
  return rate;
}

void run_test_hook_before_open(const std::string& node) {
  if (const auto program = env_var(kTestBeforeOpenVariable); program && !program->empty()) (void)run({*program, node});
}

#else  // an installed program: the variables mean nothing

std::vector<TestLoopDrive> test_loop_drives() { return {}; }
std::optional<std::uint64_t> test_loop_write_rate() { return std::nullopt; }
void run_test_hook_before_open(const std::string&) {}

#endif

}  // namespace kiln::standin
