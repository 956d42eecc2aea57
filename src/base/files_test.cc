/*
 * Checks that read_text_file accepts only regular UTF-8 files up to the limit, and returns
 * promptly with an error for FIFOs, links to devices, oversized, non-UTF-8 or missing files.
 */
#include "base/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

using kiln::testing::TempDir;

TEST(ReadTextFile, OnlySmallRegularUtf8FilesAndNeverBlocks) {
  TempDir dir;
  struct Case {
    const char* name;
    std::function<std::string(const std::string& at)> make;  // the path to read
    std::string expected;  // the text, or the error
    bool ok;
  };
  const Case cases[] = {
      {"plain", [&](const std::string& at) { return dir.write(at, "{\"a\":1}"); }, "{\"a\":1}", true},
      {"exactly at the limit", [&](const std::string& at) { return dir.write(at, std::string(kTextFileLimit, ' ')); },
       std::string(kTextFileLimit, ' '), true},
      {"over the limit", [&](const std::string& at) { return dir.write(at, std::string(kTextFileLimit + 1, ' ')); },
       "larger than 1048576 bytes", false},
      {"not UTF-8", [&](const std::string& at) { return dir.write(at, "\xff\xfe"); },
       "stream did not contain valid UTF-8", false},
      // Opening a FIFO for reading would wait for a writer that never comes.
      {"fifo",
       [&](const std::string& at) {
         const std::string path = dir / at;
         // A FIFO with no writer would block a plain open for reading.
         EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
         return path;
       },
       "not a regular file", false},
      // Endless bytes behind a harmless name.
      {"link to a device",
       [&](const std::string& at) {
         const std::string path = dir / at;
         // A link to a device that yields bytes without end must be refused before it is read.
         std::filesystem::create_symlink("/dev/zero", path);
         return path;
       },
       "not a regular file", false},
      {"missing", [&](const std::string& at) { return dir / at; }, "No such file or directory", false},
  };
  for (const auto& c : cases) {
    // Each case makes its file under its own name plus .json.
    const auto read = read_text_file(c.make(std::string(c.name) + ".json"));
    EXPECT_EQ(read.ok(), c.ok) << c.name;
    // Compares the text on success and the error message on failure.
    EXPECT_EQ(read.ok() ? *read : read.error(), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace kiln
