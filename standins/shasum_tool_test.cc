// Our shasum against the Perl one, on the same inputs: every output line,
// message and exit status must be the same.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <random>

#include "base/files.h"
#include "platform/process.h"
#include "platform/tools.h"
#include "tests/support/failing_input.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

using testing::TempDir;
using testing::with_input_failing_after;

std::string ours() { return Tools::for_this_machine().value().shasum; }

Completed run_captured(const std::vector<std::string>& argv, std::optional<std::string> input = std::nullopt) {
  ProcessOptions options;
  options.err = Output::kCapture;
  options.input = std::move(input);
  auto done = run(argv, options);
  if (!done) throw std::runtime_error(argv.front() + ": " + done.error());
  return *done;
}

Completed shasum(const std::string& program, std::vector<std::string> args,
                 std::optional<std::string> input = std::nullopt) {
  args.insert(args.begin(), program);
  return run_captured(args, std::move(input));
}

void expect_same(const std::vector<std::string>& args, const std::optional<std::string>& input,
                 const std::string& what) {
  const Completed perl = shasum("/usr/bin/shasum", args, input);
  const Completed mine = shasum(ours(), args, input);
  EXPECT_EQ(mine.out, perl.out) << what;
  EXPECT_EQ(mine.err, perl.err) << what;
  EXPECT_EQ(mine.status.code, perl.status.code) << what;
}

std::string random_bytes(std::size_t size) {
  std::mt19937_64 generator(size);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

TEST(ShasumStandin, AnswersAsThePerlShasumForEveryLengthAroundABlock) {
  TempDir dir;
  // SHA-256 pads in 64-byte blocks: 55 and 56 bytes straddle the length field.
  for (const std::size_t size : {0, 1, 55, 56, 63, 64, 65, 3 << 20, (4 << 20) + 7}) {
    const std::string file = dir.write("input-" + std::to_string(size), random_bytes(size));
    expect_same({"-a", "256", file}, std::nullopt, "file of " + std::to_string(size) + " bytes");
    expect_same({"-a", "256"}, random_bytes(size), "standard input of " + std::to_string(size) + " bytes");
  }
}

TEST(ShasumStandin, AnswersAsThePerlShasumForAwkwardNamesAndFailures) {
  TempDir dir;
  std::filesystem::create_directories(dir / "folder");
  const std::vector<std::string> names = {"with space",  "it's \"quoted\"", "line\nbreak",
                                          "back\\slash", "car\rriage",      "-starts-with-dash"};
  for (const auto& name : names) dir.write(name, name);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  for (const auto& name : names) expect_same({"-a", "256", "--", name}, std::nullopt, name);
  expect_same({"-a", "256", "missing"}, std::nullopt, "a missing file");
  expect_same({"-a", "256", "folder"}, std::nullopt, "a directory");
  expect_same({"-a", "256", ""}, std::nullopt, "an empty name");
  expect_same({"-a", "256", "with space", "missing", "back\\slash"}, std::nullopt, "a failure among files");
  expect_same({"-a", "256", "-", "with space"}, "piped", "standard input named as -");
  expect_same({"-a256", "-b", "with space"}, std::nullopt, "binary mode, joined option");
  expect_same({"-a", "256", "-x", "with space"}, std::nullopt, "an unknown option");
  std::filesystem::current_path(previous);
}

// A failed read must never leave a digest behind for the read-back to
// compare. Here the Perl shasum is not the yardstick: given standard input
// that fails part-way, or none at all, it prints the digest of what it got
// and exits 0.
TEST(ShasumStandin, FailsWithoutADigestWhenTheInputCannotBeRead) {
  const Completed broken = run_captured(with_input_failing_after(64 << 10, {ours(), "-a", "256"}));
  EXPECT_EQ(broken.status.code, 1);
  EXPECT_EQ(broken.out, "");
  EXPECT_EQ(broken.err, "shasum: -: Input/output error\n");

  const Completed closed = run_captured({"/bin/sh", "-c", "exec \"$0\" -a 256 <&-", ours()});
  EXPECT_EQ(closed.status.code, 1);
  EXPECT_EQ(closed.out, "");
  EXPECT_EQ(closed.err, "shasum: -: Bad file descriptor\n");

  // A device node with no driver behind it: both fail to open it alike.
  TempDir dir;
  const std::string node = dir / "no-such-disk";
  if (::mknod(node.c_str(), S_IFBLK | 0600, makedev(250, 7)) != 0) GTEST_SKIP() << "needs root to make a device node";
  expect_same({"-a", "256", node}, std::nullopt, "a device that cannot be opened");
  EXPECT_EQ(shasum(ours(), {"-a", "256", node}).out, "");
}

}  // namespace
}  // namespace kiln
