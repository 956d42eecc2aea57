#pragma once

// Transfers between a disk and our buffers that pass the page cache by:
// a read comes from the medium, and a write is done when the medium has it,
// so the progress shown is the disk's and nothing is copied twice. The disk
// takes them only in whole blocks from aligned memory.

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace kiln::standin {

constexpr std::size_t kDirectAlign = 4096;  // a multiple of every disk's logical block size

struct FreeMemory {
  void operator()(char* memory) const { std::free(memory); }
};
using AlignedBuffer = std::unique_ptr<char[], FreeMemory>;

// Memory a direct transfer accepts; null when there is none to be had.
AlignedBuffer aligned_buffer(std::size_t size);

// Turns direct transfers on or off for an open disk; false when the disk
// (or the file system under it) refuses.
bool set_direct(int fd, bool on);

// `size` rounded up to whole blocks.
std::size_t whole_blocks(std::size_t size);

}  // namespace kiln::standin
