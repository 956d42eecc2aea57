#pragma once

// Fills whole chunks from a descriptor (the image coming down a pipe) on a
// thread of its own, two buffers in turn, so that the source (a file, a
// decompressor) runs while the disk writes the chunk before.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "base/result.h"
#include "standins/direct_io.h"

namespace kiln::standin {

class ChunkReader {
 public:
  // Reads at most `limit` bytes, when given; the chunks are in aligned memory.
  ChunkReader(int fd, std::size_t chunk_size, std::optional<std::uint64_t> limit);
  // A reader still waiting on its input is left to end with the process.
  ~ChunkReader();
  ChunkReader(const ChunkReader&) = delete;
  ChunkReader& operator=(const ChunkReader&) = delete;

  // The next chunk, full unless the input ended; empty at the end. The
  // chunk before it is handed back to be filled again. An error is the
  // system's reason the read failed.
  Result<std::span<const char>> next();

 private:
  struct Slot {
    AlignedBuffer memory;
    std::size_t size = 0;
    bool full = false;  // filled and not yet handed back
    std::optional<std::string> error;
    bool last = false;  // nothing follows this one
  };
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    Slot slots[2];
    bool stopping = false;
    bool finished = false;  // the filling thread has returned
  };
  static void fill(const std::shared_ptr<State>& state, int fd, std::size_t chunk_size,
                   std::optional<std::uint64_t> limit);

  std::shared_ptr<State> state_;
  std::thread filler_;
  int next_slot_ = 0;
  std::optional<int> held_;  // the slot the caller has now
  bool ended_ = false;
};

}  // namespace kiln::standin
