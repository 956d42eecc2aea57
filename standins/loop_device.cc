/*
 * Attaches a loop device over a byte range of a backing file. attach opens the backing file and
 * /dev/loop-control, asks for a free loop number, then opens that device and sets offset, size
 * limit and autoclear in one LOOP_CONFIGURE call. The Fd guards close the backing and control
 * descriptors on every return; only the loop descriptor passes to the LoopDevice, which closes it.
 */
#include "standins/loop_device.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/files.h"

namespace kiln::standin {
namespace {

// Owns one descriptor until scope exit; a negative value, as from a failed open, is held without
// being closed.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Leaves -1 behind so the destructor closes nothing once ownership has moved on.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace

Result<LoopDevice> LoopDevice::attach(const std::string& backing, std::uint64_t offset, std::uint64_t size) {
  const Fd file(::open(backing.c_str(), O_RDWR | O_CLOEXEC));
  if (file.get() < 0) return fail("open " + backing + ": " + errno_text(errno));
  const Fd control(::open("/dev/loop-control", O_RDWR | O_CLOEXEC));
  if (control.get() < 0) return fail("open /dev/loop-control: " + errno_text(errno));

  loop_config config{};
  config.fd = static_cast<std::uint32_t>(file.get());
  config.info.lo_offset = offset;
  config.info.lo_sizelimit = size;
  config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
  // Another program may take the free device between asking and configuring.
  for (int attempt = 0; attempt < 10; ++attempt) {
    // The kernel answers with a number, e.g. 9, which becomes "/dev/loop9".
    const int number = ::ioctl(control.get(), LOOP_CTL_GET_FREE);
    if (number < 0) return fail("find a free loop device: " + errno_text(errno));
    std::string path = "/dev/loop" + std::to_string(number);
    Fd loop(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (loop.get() < 0) return fail("open " + path + ": " + errno_text(errno));
    if (::ioctl(loop.get(), LOOP_CONFIGURE, &config) == 0) return LoopDevice(loop.release(), std::move(path));
    // EBUSY means another process configured that number first; the loop asks for a fresh one,
    // giving up after ten tries.
    if (errno != EBUSY) return fail("set up " + path + ": " + errno_text(errno));
  }
  return fail("set up a loop device: every free one was taken meanwhile");
}

// The moved-from object keeps -1, so only one destructor closes the descriptor.
LoopDevice::LoopDevice(LoopDevice&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

LoopDevice::~LoopDevice() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace kiln::standin
