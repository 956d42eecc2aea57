/*
 * Tests reading the burn ledger back as history pages. It covers newest-first order, which
 * damaged, blank or overlong lines are skipped and counted, record ids as byte offsets, paging by
 * count and by bytes, cutting fields at character boundaries, and refusing paths that are not a
 * plain file.
 */
#include "flash/burn_history.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/files.h"
#include "flash/ledger.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

using kiln::testing::TempDir;

// One newline-ended line made by ledger_line, as a flash writes it; n varies the iso name, version
// and message.
std::string record(int n, const std::string& result = "success") {
  const LedgerCtx ctx{"image-" + std::to_string(n) + ".iso", "0.3." + std::to_string(n), "/dev/disk4",
                      std::string(64, 'a')};
  return ledger_line(ctx, result, "message " + std::to_string(n), "2026-12-13T10:00:00Z") + "\n";
}

std::vector<std::string> isos(const HistoryPage& page) {
  std::vector<std::string> names;
  for (const auto& r : page.records) names.push_back(r["iso"]);
  return names;
}

TEST(BurnHistory, NewestFirstWithDamagedLinesPassedOverAndCounted) {
  TempDir dir;
  struct Case {
    std::string what;
    std::string ledger;
    std::vector<std::string> isos;
    std::uint64_t skipped;
  };
  // Two megabytes, past the one-megabyte longest line, so the reader drops it and counts one
  // skipped line.
  const std::string long_line(2 << 20, 'x');
  // Skipped counts only lines that are not records: broken JSON plus a half line give 2; a numeric
  // device, missing keys and an array give 3; blank or whitespace-only lines give 0.
  const Case cases[] = {
      {"empty", "", {}, 0},
      {"one record", record(1), {"image-1.iso"}, 0},
      {"in the order written, newest first",
       record(1) + record(2) + record(3),
       {"image-3.iso", "image-2.iso", "image-1.iso"},
       0},
      {"broken JSON and a half line at the end",
       record(1) + "{\"device\":\n" + record(2) + "{\"iso\":\"x",
       {"image-2.iso", "image-1.iso"},
       2},
      {"wrong types and missing keys",
       record(1) +
           R"({"device":4,"iso":"a","message":"","result":"success","sha256":null,"time":"","version":""})"
           "\n" +
           R"({"iso":"a"})"
           "\n[1,2]\n" +
           record(2),
       {"image-2.iso", "image-1.iso"},
       3},
      {"blank lines are not damage", "\n" + record(1) + "\n\r\n" + record(2) + "\n", {"image-2.iso", "image-1.iso"}, 0},
      {"a line too long to be a record", record(1) + long_line + "\n" + record(2), {"image-2.iso", "image-1.iso"}, 1},
      {"no line feed at the very end",
       record(1) + record(2).substr(0, record(2).size() - 1),
       {"image-2.iso", "image-1.iso"},
       0},
  };
  for (const auto& c : cases) {
    const std::string path = dir.write("ledger.jsonl", c.ledger);
    const auto page = read_burn_history(path, 50, std::nullopt);
    ASSERT_TRUE(page.ok()) << c.what << ": " << page.error();
    EXPECT_EQ(isos(*page), c.isos) << c.what;
    EXPECT_EQ(page->skipped, c.skipped) << c.what;
    // A limit of 50 is never reached, so each read goes back to offset 0 and leaves no older page.
    EXPECT_FALSE(page->before.has_value()) << c.what;
    EXPECT_EQ(read_file(path).value(), c.ledger) << c.what << ": the ledger is never rewritten";
  }
}

TEST(BurnHistory, RecordsCarryTheirFieldsAndAnIdThatIsTheirOffset) {
  TempDir dir;
  const std::string first = record(1);
  const std::string path = dir.write("ledger.jsonl", first + record(2, "verify-failed"));
  const auto page = read_burn_history(path, 50, std::nullopt);
  ASSERT_TRUE(page.ok()) << page.error();
  ASSERT_EQ(page->records.size(), 2u);
  // The newest record comes first, with the first line's length as its id; keys follow
  // history_record's order, not the ledger's.
  EXPECT_EQ(page->records[0].dump(),
            R"({"id":)" + std::to_string(first.size()) +
                R"(,"time":"2026-12-13T10:00:00Z","iso":"image-2.iso","version":"0.3.2","device":"/dev/disk4",)"
                R"("result":"verify-failed","sha256":")" +
                std::string(64, 'a') + R"(","message":"message 2"})");
  EXPECT_EQ(page->records[1]["id"], 0);
  EXPECT_EQ(page->to_json()["before"], nullptr);
}

TEST(BurnHistory, PagesWalkTheWholeLedgerOnceFromNewestToOldest) {
  TempDir dir;
  std::string ledger;
  // A damaged line before record 60 must be counted once as the walk crosses page boundaries, with
  // no record lost or repeated.
  for (int n = 0; n < 120; ++n) ledger += n == 60 ? "damaged\n" + record(n) : record(n);
  const std::string path = dir.write("ledger.jsonl", ledger);
  std::vector<std::string> seen;
  std::uint64_t skipped = 0;
  std::optional<std::uint64_t> before;
  std::vector<std::size_t> sizes;
  // Each page's before starts the next call; the cap of 10 pages keeps broken paging from looping
  // forever.
  do {
    const auto page = read_burn_history(path, 50, before);
    ASSERT_TRUE(page.ok()) << page.error();
    sizes.push_back(page->records.size());
    for (const auto& name : isos(*page)) seen.push_back(name);
    skipped += page->skipped;
    before = page->before;
  } while (before && sizes.size() < 10);
  // 50 + 50 + 20: the damaged line takes no place in a page's count.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{50, 50, 20}));
  ASSERT_EQ(seen.size(), 120u);
  for (int n = 0; n < 120; ++n) EXPECT_EQ(seen[119 - n], "image-" + std::to_string(n) + ".iso");
  EXPECT_EQ(skipped, 1u);
}

// Records of nearly a megabyte each (written by hand, or by something else): a page
// holds a few of them, cut down, and the pages still walk the whole ledger.
TEST(BurnHistory, HugeRecordsMakeShortPagesOfCutFields) {
  TempDir dir;
  // "é" is two bytes: the cut must not split one.
  std::string huge_message;
  while (huge_message.size() < 700'000) huge_message += "é";
  std::string ledger;
  // Each line holds about 0.9 MB, under the one-megabyte limit, so these are records rather than
  // damage.
  for (int n = 0; n < 40; ++n) {
    const LedgerCtx ctx{"image-" + std::to_string(n) + ".iso", "0.3.2", std::string(200'000, 'd'), std::nullopt};
    ledger += ledger_line(ctx, "success", huge_message, "2026-12-13T10:00:00Z") + "\n";
  }
  ledger += record(40);
  const std::string path = dir.write("ledger.jsonl", ledger);

  std::vector<std::string> seen;
  std::optional<std::uint64_t> before;
  int pages = 0;
  do {
    const auto page = read_burn_history(path, kHistoryPageMost, before);
    ASSERT_TRUE(page.ok()) << page.error();
    ++pages;
    EXPECT_LT(page->to_json().dump().size(), 200'000u) << "page " << pages;
    for (const auto& r : page->records) {
      seen.push_back(r["iso"]);
      const std::string message = r["message"];
      if (r["iso"] == "image-40.iso") continue;
      // The cut starts at 2048 - 3 = 2045, the second byte of an "é", steps back to 2044, and with
      // "…" gives 2047 bytes.
      EXPECT_EQ(message.size(), kHistoryFieldMost - 1) << "cut before the last whole character";
      EXPECT_TRUE(message.starts_with("éé"));
      EXPECT_TRUE(message.ends_with("é…"));
      // An ASCII field is cut at exactly 2045 bytes, so with "…" it fills all 2048.
      EXPECT_EQ(std::string(r["device"]), std::string(kHistoryFieldMost - 3, 'd') + "…");
    }
    before = page->before;
  } while (before && pages < 100);
  // Only a few such lines fit under the 4 MB a page may read, so the 41 records need more than
  // five pages.
  EXPECT_GT(pages, 5) << "pages are bounded by bytes, not only by count";
  ASSERT_EQ(seen.size(), 41u);
  EXPECT_EQ(seen.front(), "image-40.iso");
  EXPECT_EQ(seen.back(), "image-0.iso");
}

TEST(BurnHistory, RefusesWhatIsNotALedgerAndBadLimits) {
  TempDir dir;
  // A ledger that does not exist yet is an empty page, not an error.
  const auto missing = read_burn_history(dir / "none.jsonl", 50, std::nullopt);
  ASSERT_TRUE(missing.ok()) << missing.error();
  EXPECT_TRUE(missing->records.empty());
  EXPECT_FALSE(missing->before.has_value());

  std::filesystem::create_directories(dir / "folder");
  // A folder opens read-only but fails the regular-file check.
  EXPECT_EQ(read_burn_history(dir / "folder", 50, std::nullopt).error(),
            "the burn ledger " + (dir / "folder") + " is not a regular file");
  const std::string real = dir.write("real.jsonl", record(1));
  std::filesystem::create_symlink(real, dir / "link.jsonl");
  EXPECT_FALSE(read_burn_history(dir / "link.jsonl", 50, std::nullopt).ok()) << "a symlink is never followed";
  for (const std::size_t limit : {std::size_t{0}, kHistoryPageMost + 1}) {
    EXPECT_EQ(read_burn_history(real, limit, std::nullopt).error(), "burn_history: limit must be from 1 to 500");
  }
  // An offset past the file's size is clamped to the size, so the whole ledger is read.
  const auto past_the_end = read_burn_history(real, 50, 1'000'000);
  ASSERT_TRUE(past_the_end.ok());
  EXPECT_EQ(isos(*past_the_end), std::vector<std::string>{"image-1.iso"});
}

}  // namespace
}  // namespace kiln
