#pragma once

// The disk utility verbs the back end uses, each with its one fixed argument
// vector, so no caller builds a diskutil command line of its own. Standard
// error is never read: the verbs that matter are judged by exit status and
// standard output only.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/process.h"
#include "platform/tools.h"

namespace kiln {

// Where the Linux stand-in mounts the volumes it mounts itself, one folder
// per partition ("disk5s1"), each beside a note "disk5s1.owner" naming the
// process that asked for the mount, so that a mount left by a kilnpress
// that died can be found and released.
inline constexpr const char* kStandinVolumesFolder = "/run/kilnpress/volumes";
inline constexpr const char* kVolumeOwnerSuffix = ".owner";

// What a reporting verb answered: its exit status and its standard output as
// text (invalid UTF-8 replaced).
struct DiskUtilReport {
  ExitStatus status;
  std::string text;

  bool success() const { return status.success(); }
  // The value of the first line that, trimmed, begins with `key` (which
  // includes its colon): the rest of that line, trimmed. None without such a line.
  std::optional<std::string> value(std::string_view key) const;
};

class DiskUtil {
 public:
  explicit DiskUtil(const Tools& tools) : program_(tools.diskutil) {}

  // Reporting verbs: an error only when the program cannot be started, with
  // the system's reason.
  Result<DiskUtilReport> list_physical() const;                  // "list" "physical"
  Result<DiskUtilReport> list(const std::string& disk) const;    // "list" {whole disk}
  Result<DiskUtilReport> info(const std::string& device) const;  // "info" {disk or partition}

  // Acting verbs: their outcome is never used, so they answer nothing.
  // "mountDisk" {whole disk}. When it fails, its last word on standard
  // error, to say why a volume the caller waits for never appears.
  std::optional<std::string> mount_disk(const std::string& disk) const;
  void mount(const std::string& partition) const;          // "mount" {partition}
  void unmount(const std::string& partition) const;        // "unmount" {partition}
  void unmount_disk_force(const std::string& disk) const;  // "unmountDisk" "force" {whole disk}
  void eject(const std::string& disk) const;               // "eject" {whole disk}

 private:
  Result<DiskUtilReport> report(std::vector<std::string> args) const;
  void act(std::vector<std::string> args) const;

  std::string program_;
};

}  // namespace kiln
