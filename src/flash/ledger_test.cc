/*
 * Exercises the burn ledger: ledger_line's fixed key order and its null digest, and the open,
 * set_sha and completion cycle that flash_done and verify_done drive. Each test builds a Ledger on
 * ledger_path of a TempDir, opens a context, completes it, then reads the file back and checks the
 * event names a RecordingSink saw. Several cases put something awkward where the ledger goes: a
 * plain file in place of its folder, a file-size limit, a symlink or a FIFO. They then check that
 * the event still goes out and that nothing outside the ledger changes.
 */
#include "flash/ledger.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <future>
#include <regex>
#include <thread>

#include "base/files.h"
#include "tests/support/recording_sink.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

using kiln::testing::RecordingSink;
using kiln::testing::TempDir;

// The same relative path that ledger_path joins onto home, so tests can plant and read the file
// through TempDir.
const std::string kLedger = "Library/Application Support/network.marrowick.kilnpress/burn-ledger.jsonl";

TEST(LedgerLine, CompactWithAlphabeticalKeys) {
  const LedgerCtx ctx{"image.iso", "0.3.2", "/dev/disk4", std::string(64, 'a')};
  EXPECT_EQ(ledger_line(ctx, "failed", "Image checksum FAILED\n\nexpected", "2026-12-12T18:00:00Z"),
            R"({"device":"/dev/disk4","iso":"image.iso","message":"Image checksum FAILED\n\nexpected",)"
            R"("result":"failed","sha256":")" +
                std::string(64, 'a') + R"(","time":"2026-12-12T18:00:00Z","version":"0.3.2"})");
  const LedgerCtx no_digest{"i", "v", "d", std::nullopt};
  // A missing digest is written as JSON null, not as an empty string, while an empty time stays an
  // empty string.
  EXPECT_NE(ledger_line(no_digest, "success", "ok", "").find(R"("result":"success","sha256":null,"time":"")"),
            std::string::npos);
}

TEST(Ledger, CompletionAppendsOneLineThenSendsTheEvent) {
  TempDir home;
  home.write(kLedger, "{\"earlier\":true}\n");
  Ledger ledger(ledger_path(home.path()));
  RecordingSink events;
  Tools tools;

  ledger.open("image.iso", "1.0", "/dev/disk7");
  ledger.set_sha("first");
  ledger.set_sha(std::string(64, 'c'));  // the latest digest wins
  flash_done(ledger, tools, events, FlashDone{true, "Flash complete"});
  // A second completion sends its event but finds no context to write.
  flash_done(ledger, tools, events, FlashDone{false, "again"});

  const std::string text = *read_file(home / kLedger);
  // Everything after the first line feed, which is only what the completions added; matching it
  // whole proves that the second completion, finding the slot empty, wrote nothing.
  const auto lines = text.substr(text.find('\n') + 1);
  EXPECT_TRUE(text.starts_with("{\"earlier\":true}\n"));
  EXPECT_TRUE(std::regex_match(
      lines, std::regex(R"(\{"device":"/dev/disk7","iso":"image.iso","message":"Flash complete","result":"success",)"
                        R"("sha256":"c{64}","time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ","version":"1.0"\}\n)")))
      << lines;
  // Both events go out although only one line was written, because flash_done emits whether or not
  // a context was there.
  EXPECT_EQ(events.names(), (std::vector<std::string>{"flash-done", "flash-done"}));
}

TEST(Ledger, CreatesItsFolderAndSurvivesAMissingDateOrHome) {
  TempDir home;
  Ledger ledger(ledger_path(home.path()));
  RecordingSink events;
  Tools tools;
  // No program at this path, so running it fails, completion_time gives an empty string and the
  // line still gets written.
  tools.date = home / "no-date";
  ledger.open("image.iso", "1.0", "/dev/disk7");
  flash_done(ledger, tools, events, FlashDone{false, "Write failed: x"});
  EXPECT_NE(read_file(home / kLedger)->find(R"("time":"")"), std::string::npos);

  // A ledger that cannot be written is not the user's problem: the event still goes out.
  Ledger unwritable(ledger_path(home / "file-not-folder"));
  // Written after the Ledger is built but before it completes: a file where the folder should be
  // makes both the folder creation and the open fail, and append_line returns silently.
  home.write("file-not-folder", "");
  unwritable.open("image.iso", "1.0", "/dev/disk7");
  flash_done(unwritable, tools, events, FlashDone{true, "ok"});
  EXPECT_EQ(events.names().size(), 2u);
}

TEST(Ledger, AShortWriteLeavesNoHalfLineBehind) {
  TempDir home;
  const std::string earlier = "{\"earlier\":true}\n";
  home.write(kLedger, earlier);
  Ledger ledger(ledger_path(home.path()));
  RecordingSink events;
  Tools tools;
  tools.date = home / "no-date";  // no program to start while the limit holds

  // A file-size limit a little past the earlier line stands in for a full
  // disk: the kernel writes part of the record, then stops.
  struct sigaction ignore {
  }, old_action{};
  // Ignoring SIGXFSZ keeps the test process alive when it writes past the limit, so write reports
  // a short count instead.
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &old_action), 0);
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit limit = old_limit;
  // The limit sits 16 bytes past the earlier line, far short of a whole record, so the write stops
  // partway and append_line must truncate back to the size fstat saw.
  limit.rlim_cur = earlier.size() + 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  ledger.open("image.iso", "1.0", "/dev/disk7");
  flash_done(ledger, tools, events, FlashDone{false, "Write failed: no space left"});
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::sigaction(SIGXFSZ, &old_action, nullptr);

  EXPECT_EQ(*read_file(home / kLedger), earlier);
  EXPECT_EQ(events.names(), std::vector<std::string>{"flash-done"});
  // Once there is room again, the next record is a line of its own.
  ledger.open("image.iso", "1.0", "/dev/disk7");
  flash_done(ledger, tools, events, FlashDone{true, "Flash complete"});
  const std::string text = *read_file(home / kLedger);
  EXPECT_TRUE(text.starts_with(earlier + R"({"device":"/dev/disk7",)")) << text;
  // Exactly two line feeds, one from the earlier line and one from the new record, so no fragment
  // was left for the record to join.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
}

TEST(Ledger, NeverFollowsASymlinkAtItsPath) {
  // Covers both a link to an existing file and a dangling link; O_NOFOLLOW makes the open fail
  // either way, so the target neither changes nor comes into being.
  for (const bool target_exists : {true, false}) {
    TempDir home;
    const std::string target = home / "elsewhere";
    if (target_exists) home.write("elsewhere", "keep\n");
    std::filesystem::create_directories(parent_of(home / kLedger));
    std::filesystem::create_symlink(target, home / kLedger);
    Ledger ledger(ledger_path(home.path()));
    RecordingSink events;
    ledger.open("image.iso", "1.0", "/dev/disk7");
    flash_done(ledger, Tools{}, events, FlashDone{true, "ok"});

    if (target_exists) {
      EXPECT_EQ(*read_file(target), "keep\n");
    } else {
      EXPECT_FALSE(std::filesystem::exists(target)) << "a dangling link made the ledger create its target";
    }
    EXPECT_TRUE(std::filesystem::is_symlink(home / kLedger));
    EXPECT_EQ(events.names(), std::vector<std::string>{"flash-done"});
  }
}

// Something other than a file at the ledger's path (a FIFO, with or without
// a reader) costs the flash its line, never its completion.
TEST(Ledger, AFifoAtItsPathNeitherHangsTheCompletionNorReceivesTheLine) {
  // With no reader, a non-blocking write-only open of a FIFO fails at once; with a reader, the
  // open succeeds but fstat shows no regular file, so nothing is written.
  for (const bool reader : {false, true}) {
    SCOPED_TRACE(reader ? "a reader that never reads" : "no reader");
    TempDir home;
    std::filesystem::create_directories(parent_of(home / kLedger));
    const std::string fifo = home / kLedger;
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opened non-blocking, so the test itself does not wait here for a writer to appear.
    const int held = reader ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    Ledger ledger(ledger_path(home.path()));
    RecordingSink events;

    std::promise<void> completed;
    std::thread completion([&] {
      ledger.open("image.iso", "1.0", "/dev/disk7");
      flash_done(ledger, Tools{}, events, FlashDone{true, "ok"});
      ledger.open("image.iso", "1.0", "/dev/disk7");
      verify_done(ledger, Tools{}, events, VerifyDone{true, "verified"});
      completed.set_value();
    });
    const bool in_time = completed.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(in_time) << "the completion hangs on the FIFO";
    // Frees a hung writer, so that the test ends either way.
    const int unblock = in_time ? -1 : ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    completion.join();

    EXPECT_EQ(events.names(), (std::vector<std::string>{"flash-done", "verify-done"}));
    if (held >= 0) {
      char byte;
      // With no writer, read gives 0, and an error gives -1; a positive count would mean a line
      // reached the FIFO.
      EXPECT_LE(::read(held, &byte, 1), 0) << "a ledger line went into the FIFO";
      ::close(held);
    }
    if (unblock >= 0) ::close(unblock);
  }
}

TEST(Ledger, DigestWithoutAnOpenContextIsIgnored) {
  TempDir home;
  Ledger ledger(ledger_path(home.path()));
  RecordingSink events;
  ledger.set_sha("x");
  flash_done(ledger, Tools{}, events, FlashDone{true, "ok"});
  // set_sha finds no context and does nothing, the completion finds the slot empty, and so the
  // file is never created.
  EXPECT_FALSE(read_file(home / kLedger).ok());
}

}  // namespace
}  // namespace kiln
