/*
 * Tests image sizing and hashing twice over: once with the real xz and shasum that a default Tools
 * finds, and once with FakeProgram scripts that answer chosen output or exit codes. Tools fields
 * are changed case by case to point at a fake program or an empty folder. The listing parser is
 * tested on raw text alone.
 */
#include "catalog/image_tools.h"

#include <gtest/gtest.h>

#include "platform/process.h"
#include "tests/support/fake_program.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

using kiln::testing::FakeProgram;
using kiln::testing::TempDir;

// "+12" parses while "-5" does not. A "totals" in any field but the first is ignored.
TEST(XzListing, TakesTheFirstTotalsLineWhoseSizeParses) {
  struct Case {
    const char* name;
    std::string listing;
    std::optional<std::uint64_t> total;
  };
  const Case cases[] = {
      {"real shape",
       "name\timage.raw.xz\nfile\t1\t1\t1048\t4194304\t0.000\tCRC64\t0\n"
       "totals\t1\t1\t1048\t4194304\t0.000\tCRC64\t0\t1\n",
       4194304},
      {"four fields are passed over", "totals\t1\t1\t1048\ntotals\t1\t1\t9\t77\n", 77},
      {"unparsable size is passed over", "totals\t1\t1\t9\t-5\ntotals\t1\t1\t9\t+12\n", 12},
      {"zero is no size", "totals\t1\t1\t9\t0\n", std::nullopt},
      {"only the first field named totals counts", "file\ttotals\t1\t9\t5\n", std::nullopt},
      {"empty output", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(xz_listing_total(c.listing), c.total) << c.name;
}

TEST(RawImageSize, PlainFilesByLengthCompressedByTheirIndex) {
  TempDir dir;
  Tools tools;
  const std::string payload(300000, 'k');
  const std::string plain = dir.write("image.iso", payload);
  const std::string upper = dir.write("image.XZ", "not compressed");
  // Needs a real xz on the shell's PATH. The file is compressed to the same name plus ".xz", so
  // its expanded size must equal the payload's 300000 bytes.
  ASSERT_TRUE(run({"/bin/sh", "-c", "xz -c \"$0\" > \"$0.xz\"", plain}).ok());

  EXPECT_EQ(*raw_image_size(plain, tools), payload.size());
  // 14 is the length of "not compressed": the uppercase suffix is sized as a plain file.
  EXPECT_EQ(*raw_image_size(upper, tools), 14u);  // the test is case-sensitive
  EXPECT_EQ(*raw_image_size(plain + ".xz", tools), payload.size());

  const auto missing = raw_image_size(dir / "gone.iso", tools);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "could not read image size: No such file or directory");
}

TEST(RawImageSize, CompressedImageFailures) {
  TempDir dir;
  // Twelve bytes that the real xz's listing rejects, which gives the metadata-check error.
  const std::string truncated = dir.write("cut.raw.xz", std::string("\xFD" "7zXZ\0\0\x04\xE6\xD6\xB4\x46", 12));
  Tools tools;
  const auto broken = raw_image_size(truncated, tools);
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error(), "compressed image failed its xz metadata check");

  // The only optional tool folder is one that holds nothing, so no xz is found and the failure
  // comes before any program is run.
  Tools without_xz;
  without_xz.optional_tool_dirs = {dir / "empty"};
  const auto no_xz = raw_image_size(truncated, without_xz);
  ASSERT_FALSE(no_xz.ok());
  EXPECT_EQ(no_xz.error(), "xz is required to flash compressed ARM images");

  // A listing without a usable total is its own failure.
  FakeProgram xz(dir.path(), "xz");
  // For any path the fake xz exits successfully with a total of 0, which is treated as no size.
  xz.on({"--robot", "--list", "*"}, {"totals\t1\t1\t9\t0\n"});
  Tools fake_xz;
  fake_xz.optional_tool_dirs = {dir.path()};
  const auto zero = raw_image_size(truncated, fake_xz);
  ASSERT_FALSE(zero.ok());
  EXPECT_EQ(zero.error(), "could not determine the expanded image size");
  EXPECT_EQ(xz.calls(), (FakeProgram::Calls{{"--robot", "--list", truncated}}));
}

TEST(FileSha256, FirstWordMustBeSixtyFourCharacters) {
  TempDir dir;
  const std::string image = dir.write("image.iso", "abc");
  Tools real;
  // The standard SHA-256 of "abc", from the real shasum.
  EXPECT_EQ(*file_sha256(image, real), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // shasum marks a name holding a backslash or a line break with a leading "\".
  for (const char* name : {"back\\slash.iso", "line\nbreak.iso"}) {
    // The name must come back with its leading backslash removed, leaving exactly the 64-character
    // digest.
    const auto awkward = file_sha256(dir.write(name, "abc"), real);
    ASSERT_TRUE(awkward.ok()) << name << ": " << awkward.error();
    EXPECT_EQ(*awkward, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad") << name;
  }

  struct Case {
    FakeProgram::Answer answer;
    std::string expected;
  };
  // Empty output gives an empty digest and "abc" a 3-character one; both fail the length check. 64
  // "F"s are returned unchanged. An exit status of 1 gives the error without detail.
  const Case cases[] = {
      {{""}, "release artifact hash was invalid"},
      {{"abc  image.iso\n"}, "release artifact hash was invalid"},
      {{std::string(64, 'F') + "  x\n"}, std::string(64, 'F')},
      {{"", 1}, "could not hash release artifact"},
  };
  for (const auto& c : cases) {
    FakeProgram shasum(dir.path(), "shasum");
    shasum.on({"-a", "256", image}, c.answer);
    Tools tools;
    tools.shasum = shasum.path();
    const auto got = file_sha256(image, tools);
    EXPECT_EQ(got.ok() ? *got : got.error(), c.expected);
  }
  Tools absent;
  absent.shasum = dir / "no-shasum";
  // A shasum that does not exist fails to start, and the error carries the system's text for that
  // failure.
  EXPECT_EQ(file_sha256(image, absent).error(), "could not hash release artifact: No such file or directory");
}

}  // namespace
}  // namespace kiln
