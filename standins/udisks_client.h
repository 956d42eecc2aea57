#pragma once

// The desktop's disk service: udisks2 on the system bus. It asks polkit (and
// so the person at the desktop) before it mounts, unmounts, ejects, sets up a
// loop device or opens a disk, which lets the stand-ins do as an ordinary
// user what otherwise needs root. DBUS_SYSTEM_BUS_ADDRESS, when set, names
// the bus to use, as the tests' private one.
//
// A refusal comes back as "not authorized" and a dismissed prompt as
// "cancelled (-60006)", the texts the writer tells apart.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

typedef struct _GDBusConnection GDBusConnection;

namespace kiln::standin {

// What udisks knows of one block device.
struct UdisksBlock {
  std::string object;  // "/org/freedesktop/UDisks2/block_devices/sdb1"
  std::string drive;   // the drive's object; "/" for a device without one (a loop device)
  bool has_filesystem = false;
};

struct UdisksDrive {
  bool ejectable = false;      // the medium can be ejected (a card reader, a stick)
  bool can_power_off = false;  // the drive can be switched off (USB)
};

// The text for an error udisks answered: its D-Bus error name and message.
std::string udisks_error_text(std::string_view error_name, std::string_view message);

class UdisksClient {
 public:
  // A client when a udisks daemon answers on the system bus; none otherwise
  // (no bus, no udisks on it).
  static std::optional<UdisksClient> connect();

  UdisksClient(UdisksClient&& other) noexcept;
  UdisksClient& operator=(UdisksClient&&) = delete;
  ~UdisksClient();

  // The block device with this device number. A device the kernel made a
  // moment ago may take udisks a while to see, so it is waited for up to `wait`.
  Result<UdisksBlock> block(dev_t device, std::chrono::milliseconds wait = std::chrono::milliseconds(0)) const;
  // The block device at this object, once it has a file system udisks can
  // mount (found by udev's probe, a moment after the device appears).
  Result<UdisksBlock> block_with_filesystem(const std::string& object, std::chrono::milliseconds wait) const;
  Result<UdisksDrive> drive(const std::string& object) const;

  // Answers where it mounted the file system (udisks chooses the folder,
  // /media/<user>/<label>, private to the caller).
  Result<std::string> mount(const std::string& block) const;
  // `force` detaches a busy file system lazily.
  Status unmount(const std::string& block, bool force) const;
  Status eject(const std::string& drive) const;
  Status power_off(const std::string& drive) const;
  // A loop device over `size` bytes at `offset` of what `fd` reads (a file or
  // a disk); answers its block object.
  Result<std::string> loop_setup(int fd, std::uint64_t offset, std::uint64_t size) const;
  // The loop device goes once nothing holds it any more.
  Status loop_set_autoclear(const std::string& block) const;
  Status loop_delete(const std::string& block) const;
  // The device opened by udisks for the caller ("r" or "w", with flags such
  // as O_EXCL, O_DIRECT, O_CLOEXEC); the caller owns the descriptor.
  Result<int> open_device(const std::string& block, const std::string& mode, int flags) const;

 private:
  explicit UdisksClient(GDBusConnection* connection) : connection_(connection) {}
  GDBusConnection* connection_;
};

}  // namespace kiln::standin
