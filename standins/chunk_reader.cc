/*
 * Runs a thread that reads the descriptor into two aligned slots in turn while the caller uses the
 * other. Both sides share a State under one mutex and condition variable: fill waits for a slot
 * that is not full, fills it and marks it full; next hands back the slot it gave out last, then
 * waits for the next one to fill. Both sides take the slots 0, 1, 0, … in the same order, so
 * chunks come out in read order.
 */
#include "standins/chunk_reader.h"

#include <unistd.h>

#include <cerrno>

#include "base/files.h"

namespace kiln::standin {

ChunkReader::ChunkReader(int fd, std::size_t chunk_size, std::optional<std::uint64_t> limit)
    : state_(std::make_shared<State>()) {
  for (auto& slot : state_->slots) slot.memory = aligned_buffer(chunk_size);
  filler_ = std::thread(fill, state_, fd, chunk_size, limit);
}

ChunkReader::~ChunkReader() {
  std::unique_lock lock(state_->mutex);
  state_->stopping = true;
  state_->changed.notify_all();
  const bool finished = state_->finished;
  lock.unlock();
  // The thread may be blocked reading a pipe that nobody closes; it holds
  // its own share of the state and ends with the process.
  if (finished) {
    filler_.join();
  } else {
    filler_.detach();
  }
}

void ChunkReader::fill(const std::shared_ptr<State>& state, int fd, std::size_t chunk_size,
                       std::optional<std::uint64_t> limit) {
  std::uint64_t total = 0;
  for (int index = 0;; index = 1 - index) {
    Slot& slot = state->slots[index];
    {
      std::unique_lock lock(state->mutex);
      state->changed.wait(lock, [&] { return state->stopping || !slot.full; });
      if (state->stopping) break;
    }
    // Only this thread touches a slot that is not full.
    std::size_t size = 0;
    std::optional<std::string> error;
    if (!slot.memory) error = "out of memory";
    // A 10-byte limit with 4-byte chunks reads 4, 4, then 2, and that last chunk ends the stream.
    const std::size_t wanted = limit ? std::min<std::uint64_t>(chunk_size, *limit - total) : chunk_size;
    while (!error && size < wanted) {
      const ssize_t n = ::read(fd, slot.memory.get() + size, wanted - size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error = errno_text(errno);
      if (n <= 0) break;
      size += static_cast<std::size_t>(n);
    }
    total += size;
    // A short chunk or an error ends the stream, and the thread stops after it.
    const bool last = error || size < wanted || (limit && total == *limit);
    std::lock_guard lock(state->mutex);
    slot.size = size;
    slot.error = error;
    slot.last = last;
    slot.full = true;
    state->changed.notify_all();
    if (last) break;
  }
  std::lock_guard lock(state->mutex);
  state->finished = true;
}

Result<std::span<const char>> ChunkReader::next() {
  std::unique_lock lock(state_->mutex);
  if (held_) {
    // Handing back first lets the filler reuse that slot while the caller waits on the other.
    state_->slots[*held_].full = false;
    held_.reset();
    state_->changed.notify_all();
  }
  // After the last chunk, every call returns an empty span without waiting.
  if (ended_) return std::span<const char>{};
  Slot& slot = state_->slots[next_slot_];
  state_->changed.wait(lock, [&] { return slot.full; });
  held_ = next_slot_;
  next_slot_ = 1 - next_slot_;
  ended_ = slot.last;
  if (slot.error) return fail(*slot.error);
  return std::span<const char>(slot.memory.get(), slot.size);
}

}  // namespace kiln::standin
