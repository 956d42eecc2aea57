// Our head against GNU head, on the same inputs: the same bytes out, the
// same messages and exit statuses.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "base/files.h"
#include "platform/process.h"
#include "platform/shell_quote.h"
#include "platform/tools.h"
#include "tests/support/failing_input.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

using testing::TempDir;

std::string ours() { return Tools::for_this_machine().value().head; }

// Through sh, so that the input and the output can each be a pipe or a
// file as the case asks: "HEAD" in the command is the program, started by
// the name "head" as the read-back starts it (GNU head names itself by it).
Completed head(const std::string& program, std::string command) {
  TempDir bin;
  std::filesystem::create_symlink(program, bin / "head");
  command.replace(command.find("HEAD"), 4, "head");
  ProcessOptions options;
  options.err = Output::kCapture;
  options.extra_env = {{"LC_ALL", "C"}, {"PATH", bin.path() + ":/usr/bin:/bin"}};
  auto done = run({"/bin/sh", "-c", command}, options);
  if (!done) throw std::runtime_error(program + ": " + done.error());
  return *done;
}

std::string random_bytes(std::size_t size) {
  std::mt19937_64 generator(size);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

TEST(HeadStandin, CopiesWhatGnuHeadCopiesFromPipesAndFiles) {
  TempDir dir;
  const std::size_t size = (3 << 20) + 5;
  const std::string input = shell_quote(dir.write("input", random_bytes(size)));
  const std::string out = dir / "out";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"nothing", "HEAD -c 0 < " + input},
      {"one byte, file to pipe", "HEAD -c 1 < " + input + " | cat"},
      {"part, pipe to pipe", "cat " + input + " | HEAD -c 1048577 | cat"},
      {"all, pipe to pipe", "cat " + input + " | HEAD -c " + std::to_string(size) + " | cat"},
      {"more than there is", "cat " + input + " | HEAD -c 99999999 | cat"},
      {"a named file", "HEAD -c 65537 " + input + " | cat"},
      {"joined option, dash for standard input", "HEAD -c70000 - < " + input + " | cat"},
      {"long option, file to file",
       "HEAD --bytes=2000000 " + input + " > " + shell_quote(out) + "; cat " + shell_quote(out)},
      {"pipe to file", "cat " + input + " | HEAD -c 3000000 > " + shell_quote(out) + "; cat " + shell_quote(out)},
  };
  for (const auto& [what, command] : cases) {
    const Completed gnu = head("/usr/bin/head", command);
    const Completed mine = head(ours(), command);
    EXPECT_EQ(mine.out.size(), gnu.out.size()) << what;
    EXPECT_TRUE(mine.out == gnu.out) << what;
    EXPECT_EQ(mine.err, gnu.err) << what;
    EXPECT_EQ(mine.status.code, gnu.status.code) << what;
  }
}

TEST(HeadStandin, FailsAsGnuHeadDoes) {
  TempDir dir;
  std::filesystem::create_directories(dir / "folder");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a missing file", "HEAD -c 10 " + shell_quote(dir / "missing")},
      {"a directory", "HEAD -c 10 " + shell_quote(dir / "folder")},
  };
  for (const auto& [what, command] : cases) {
    const Completed gnu = head("/usr/bin/head", command);
    const Completed mine = head(ours(), command);
    EXPECT_EQ(mine.out, "") << what;
    EXPECT_EQ(mine.err, gnu.err) << what;
    EXPECT_EQ(mine.status.code, gnu.status.code) << what;
    EXPECT_NE(mine.status.code, 0) << what;
  }
  // Input that fails part-way: what came before the failure, then the error.
  const auto failing = [](const std::string& program) {
    TempDir bin;
    std::filesystem::create_symlink(program, bin / "head");
    ProcessOptions options;
    options.err = Output::kCapture;
    options.extra_env = {{"LC_ALL", "C"}};
    return run(testing::with_input_failing_after(64 << 10, {bin / "head", "-c", "1000000"}), options);
  };
  const auto gnu = failing("/usr/bin/head");
  const auto mine = failing(ours());
  ASSERT_TRUE(gnu && mine);
  // The bytes are each process's own memory: their count is what compares.
  EXPECT_EQ(mine->out.size(), std::size_t{64 << 10});
  EXPECT_EQ(gnu->out.size(), std::size_t{64 << 10});
  EXPECT_EQ(mine->status.code, gnu->status.code);
  EXPECT_TRUE(gnu->err.ends_with(": error reading 'standard input': Input/output error\n")) << gnu->err;
  EXPECT_EQ(mine->err, "head: error reading 'standard input': Input/output error\n");

  // Not every form of GNU head is ours; what is not is refused, never guessed.
  for (const std::string arguments : {"-c 10x", "-c -5", "-n 3", "-c 10 a b"}) {
    const Completed mine = head(ours(), "HEAD " + std::string(arguments) + " < /dev/null");
    EXPECT_EQ(mine.status.code, 1) << arguments;
    EXPECT_EQ(mine.out, "") << arguments;
    EXPECT_TRUE(mine.err.starts_with("head: ")) << arguments << ": " << mine.err;
  }
}

}  // namespace
}  // namespace kiln
