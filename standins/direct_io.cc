/*
 * Allocates buffers aligned to kDirectAlign, switches O_DIRECT on an open descriptor, and rounds
 * sizes up to whole blocks.
 */
#include "standins/direct_io.h"

#include <fcntl.h>

namespace kiln::standin {

AlignedBuffer aligned_buffer(std::size_t size) {
  // aligned_alloc wants a size that is a multiple of the alignment, hence the rounding.
  return AlignedBuffer(static_cast<char*>(std::aligned_alloc(kDirectAlign, whole_blocks(size))));
}

bool set_direct(int fd, bool on) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, on ? flags | O_DIRECT : flags & ~O_DIRECT) == 0;
}

// For example, 5000 becomes (5000+4095)/4096*4096 = 8192, while 4096 and 0 stay as they are.
std::size_t whole_blocks(std::size_t size) { return (size + kDirectAlign - 1) / kDirectAlign * kDirectAlign; }

}  // namespace kiln::standin
