// Our shasum against the Perl one, on the same inputs: every output line,
// message and exit status must be the same.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>

#include "base/files.h"
#include "platform/process.h"
#include "platform/tools.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

using testing::TempDir;

std::string ours() { return Tools::for_this_machine().value().shasum; }

Completed shasum(const std::string& program, std::vector<std::string> args,
                 std::optional<std::string> input = std::nullopt) {
  args.insert(args.begin(), program);
  ProcessOptions options;
  options.err = Output::kCapture;
  options.input = std::move(input);
  auto done = run(args, options);
  if (!done) throw std::runtime_error(program + ": " + done.error());
  return *done;
}

void expect_same(const std::vector<std::string>& args, const std::optional<std::string>& input, const std::string& what) {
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
  const std::vector<std::string> names = {"with space", "it's \"quoted\"", "line\nbreak", "back\\slash",
                                          "car\rriage", "-starts-with-dash"};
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

}  // namespace
}  // namespace kiln
