/*
 * Runs real shell pipelines through run_metered with a 5 ms poll. One script appends four
 * percentages to a meter file and exits 3, and the test checks each poll's reading, the unmount
 * repeated on every fourth poll and the exit it answers. Another runs unmetered, then again with a
 * shell that cannot start.
 */
#include "flash/metered_pipeline.h"

#include <gtest/gtest.h>

#include "platform/shell_quote.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

using kiln::testing::TempDir;

TEST(MeteredPipeline, ReportsEachReadingRepeatsTheUnmountAndAnswersTheExit) {
  TempDir dir;
  const std::string meter = dir / "meter";
  MeteredPipeline pipeline;
  pipeline.name = "writer";
  // pv -n's way: one percentage per line, the last one current.
  pipeline.script = "for p in 10 40 70 100; do echo $p >> " + shell_quote(meter) + "; sleep 0.05; done; exit 3";
  pipeline.meter_file = meter;
  int unmounts = 0;
  pipeline.keep_unmounted = [&unmounts] { ++unmounts; };
  std::vector<std::optional<std::uint8_t>> seen;
  pipeline.on_poll = [&seen](std::optional<std::uint8_t> percent) { seen.push_back(percent); };

  Tools tools;
  tools.sh = "/bin/sh";
  const auto ended = run_metered(pipeline, tools, PollTiming{std::chrono::milliseconds(5)});
  ASSERT_TRUE(ended.ok()) << ended.error();
  EXPECT_TRUE(ended->exited);
  EXPECT_EQ(ended->code, 3);
  ASSERT_GE(seen.size(), 8u);
  // The division is integer division, so ten polls give two unmounts, made on the fourth and
  // eighth polls.
  EXPECT_EQ(unmounts, static_cast<int>(seen.size() / 4)) << "on every fourth look";
  // An empty optional orders below any value, so polls made before the meter's first line still
  // leave the sequence sorted.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << "readings only rise";
  EXPECT_EQ(seen.back(), std::optional<std::uint8_t>(100));
}

TEST(MeteredPipeline, WithoutAMeterEachPollHasNoReadingAndAProgramThatCannotStartIsNamed) {
  MeteredPipeline pipeline;
  pipeline.name = "reader";
  pipeline.script = "sleep 0.05";
  int polls = 0;
  pipeline.on_poll = [&polls](std::optional<std::uint8_t> percent) {
    ++polls;
    EXPECT_FALSE(percent.has_value());
  };
  Tools tools;
  tools.sh = "/bin/sh";
  const auto ended = run_metered(pipeline, tools, PollTiming{std::chrono::milliseconds(5)});
  ASSERT_TRUE(ended.ok()) << ended.error();
  EXPECT_TRUE(ended->success());
  EXPECT_GT(polls, 0);

  // The same pipeline is reused and only the shell path changes, so the start failure carries the
  // pipeline's name "reader".
  tools.sh = "/nonexistent/sh";
  const auto refused = run_metered(pipeline, tools, PollTiming{});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "could not start reader: No such file or directory");
}

}  // namespace
}  // namespace kiln
