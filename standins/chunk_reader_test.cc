/*
 * Tests ChunkReader by passing bytes through a pipe and checking the chunks it hands out, both
 * with and without a byte limit. It also checks how a failed read is reported, and that a reader
 * can be dropped while its input is still open. chunks_of writes the input from a second thread,
 * then collects chunks until the empty one that marks the end. The tests compare the sizes and the
 * joined bytes against each case.
 */
#include "standins/chunk_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

namespace kiln::standin {
namespace {

constexpr std::size_t kChunk = 4096;

// Everything the reader hands out for `input` written into a pipe, chunk
// by chunk, until the empty chunk that ends it.
std::vector<std::string> chunks_of(const std::string& input, std::optional<std::uint64_t> limit) {
  int ends[2];
  EXPECT_EQ(::pipe(ends), 0);
  // The writer runs on its own thread so the reader can take chunks while it writes. Closing the
  // write end afterwards is what lets the reader see the end of input.
  std::thread writer([&] {
    EXPECT_EQ(::write(ends[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(ends[1]);
  });
  std::vector<std::string> chunks;
  {
    ChunkReader reader(ends[0], kChunk, limit);
    // The guard caps the loop at 100 calls, so a reader that never returns an empty chunk fails
    // the test instead of hanging it. The largest case needs five calls.
    for (int guard = 0; guard < 100; ++guard) {
      auto chunk = reader.next();
      EXPECT_TRUE(chunk.ok()) << chunk.error();
      // A failed chunk is reported by the EXPECT above and also ends the loop.
      if (!chunk || chunk->empty()) break;
      chunks.emplace_back(chunk->begin(), chunk->end());
    }
  }
  writer.join();
  ::close(ends[0]);
  return chunks;
}

TEST(ChunkReader, HandsOutWholeChunksUpToTheEndOrTheLimit) {
  std::string input(3 * kChunk + 5, '\0');
  // Byte i is i*31 mod 253, so neighbouring chunks differ and a chunk handed out twice or out of
  // order shows up in the joined comparison.
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>(i * 31 % 253);
  struct Case {
    std::string what;
    std::size_t size;
    std::optional<std::uint64_t> limit;
    std::vector<std::size_t> sizes;
  };
  const Case cases[] = {
      {"no input", 0, std::nullopt, {}},
      {"less than a chunk", 1, std::nullopt, {1}},
      {"exactly a chunk", kChunk, std::nullopt, {kChunk}},
      {"a chunk and a byte", kChunk + 1, std::nullopt, {kChunk, 1}},
      {"several chunks", 3 * kChunk + 5, std::nullopt, {kChunk, kChunk, kChunk, 5}},
      {"limit inside a chunk", 3 * kChunk + 5, kChunk + 7, {kChunk, 7}},
      {"limit on a chunk's end", 3 * kChunk + 5, 2 * kChunk, {kChunk, kChunk}},
      {"limit past the end", kChunk + 3, 5 * kChunk, {kChunk, 3}},
  };
  for (const auto& c : cases) {
    const std::string given = input.substr(0, c.size);
    const auto chunks = chunks_of(given, c.limit);
    std::vector<std::size_t> sizes;
    std::string joined;
    for (const auto& chunk : chunks) {
      sizes.push_back(chunk.size());
      joined += chunk;
    }
    EXPECT_EQ(sizes, c.sizes) << c.what;
    // The expected bytes are the first `limit` bytes of the input, and substr clamps. For example,
    // limit 5*kChunk on kChunk+3 bytes expects all kChunk+3.
    EXPECT_TRUE(joined == given.substr(0, c.limit.value_or(given.size()))) << c.what;
  }
}

TEST(ChunkReader, ReportsAFailedReadAndEnds) {
  const int folder = ::open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  ChunkReader reader(folder, kChunk, std::nullopt);
  const auto chunk = reader.next();
  ASSERT_FALSE(chunk.ok());
  // The message is the system's text for a read on a directory.
  EXPECT_EQ(chunk.error(), "Is a directory");
  // After a failure the reader ends: the next call succeeds with an empty chunk.
  const auto after = reader.next();
  ASSERT_TRUE(after.ok());
  EXPECT_TRUE(after->empty());
  ::close(folder);
}

// A writer that fails stops reading; the reader must not hold the program
// waiting on input that never comes.
TEST(ChunkReader, LetsGoOfAnInputThatNeverEnds) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::write(ends[1], "x", 1), 1);
  {
    ChunkReader reader(ends[0], kChunk, std::nullopt);
    // The pause leaves the reader running on an open pipe with one byte in it. Destroying it below
    // must then return even though no end of input has come.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::close(ends[1]);  // lets the left thread end
  ::close(ends[0]);
}

}  // namespace
}  // namespace kiln::standin
