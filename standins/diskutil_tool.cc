/*
 * Implements a diskutil-style command over Linux disks. It resolves a name (disk, partition or
 * mount point) to a listed disk and an optional volume, then lists, describes, mounts, unmounts or
 * ejects it. Text for list and info is built from the partition table, the FAT boot sector and
 * current mounts, in fixed-width rows. Verbs other than list and info connect to udisks and pass a
 * null client when it does not answer. The result is 0 on success, or 1 with a message on err.
 */
#include "standins/diskutil_tool.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <optional>

#include "base/human.h"
#include "standins/block_disks.h"
#include "standins/disk_name.h"
#include "standins/fat_boot_sector.h"
#include "standins/fat_free_space.h"
#include "standins/partition_table.h"
#include "standins/printable.h"
#include "standins/udisks_client.h"
#include "standins/volumes.h"

namespace kiln::standin {
namespace {

constexpr const char* kUsage =
    "usage: diskutil list [physical | <disk>] | info <device | mount point> | mountDisk <disk> | mount <partition> |\n"
    "       unmount <partition> | unmountDisk [force] <disk> | eject <disk>\n";

// Text already at or past the width comes back unchanged. For example, pad("4", 4, true) gives "
// 4".
std::string pad(const std::string& text, std::size_t width, bool right = false) {
  if (text.size() >= width) return text;
  const std::string blanks(width - text.size(), ' ');
  return right ? blanks + text : text + blanks;
}

// Three spaces plus a 27-wide label put every value at column 31.
std::string row(const std::string& label, const std::string& value) { return "   " + pad(label, 27) + value + "\n"; }

// The unit count truncates: 1000 bytes gives "exactly 1 512-Byte-Units".
std::string size_row(const std::string& label, std::uint64_t bytes) {
  return row(label, human(bytes) + " (" + std::to_string(bytes) + " Bytes) (exactly " +
                               std::to_string(bytes / 512) + " 512-Byte-Units)");
}

std::optional<FatVolume> fat_of(const Volume& volume, Reach reach) {
  // Reads the partition's first 512 bytes. An unreadable sector gives nullopt; otherwise
  // read_fat_boot_sector decides.
  auto sector = disk_reader(volume.disk, reach)(volume.partition.offset, 512);
  return sector ? read_fat_boot_sector(*sector) : std::nullopt;
}

struct Target {
  BlockDisk disk;
  std::optional<Volume> volume;
};

// A mount point, as the disk utility also takes one: the listed partition,
// or whole disk, whose volume is mounted there.
std::optional<Target> mounted_at(const std::string& path) {
  // The first match wins, and each disk's partitions are checked before mounts of the whole disk.
  for (const auto& disk : listed_disks()) {
    if (const auto table = partition_table_of(disk)) {
      for (const auto& partition : table->partitions) {
        const Volume volume{disk, partition};
        for (const auto& mount : mounts_of(volume)) {
          if (mount.entry.mount_point == path) return Target{disk, volume};
        }
      }
    }
    for (const auto& mount : mounts_of(disk)) {
      if (mount.entry.mount_point == path) return Target{disk, std::nullopt};
    }
  }
  return std::nullopt;
}

// A listed disk, or a partition of one; the name must resolve now.
std::optional<Target> resolve(const std::string& name) {
  // A path under "/" but outside /dev is taken as a mount point; "/dev/disk4" goes to the name
  // parser.
  if (name.starts_with('/') && !name.starts_with("/dev/")) return mounted_at(name);
  const auto parsed = parse_disk_name(name);
  if (!parsed) return std::nullopt;
  auto disk = find_listed_disk(parsed->seq);
  if (!disk) return std::nullopt;
  // A whole disk needs no partition table, so none is read.
  if (!parsed->partition) return Target{std::move(*disk), std::nullopt};
  // A partition is named only when someone works with it (a scrub, a card's
  // seed), never by the drive list: the desktop may be asked.
  auto table = partition_table_of(*disk, Reach::kAskDesktop);
  if (!table) return std::nullopt;
  for (const auto& partition : table->partitions) {
    // Partitions are matched by their number in the table, not by their position in the list.
    if (partition.number == *parsed->partition) return Target{*disk, Volume{*disk, partition}};
  }
  return std::nullopt;
}

std::string partition_row(const std::string& index, const std::string& type, const std::string& name,
                          const std::string& size, const std::string& identifier) {
  return pad(index, 4, true) + ":" + pad(type, 27, true) + " " + pad(name, 22) + pad(size, 10, true) + "   " +
         identifier + "\n";
}

// `reach`: whether the desktop may be asked, when the user cannot read the
// disk (only for a disk asked about by name, not for "list physical").
std::string listing(const BlockDisk& disk, Reach reach) {
  std::string text = disk.device() + " (" + (disk.external ? "external" : "internal") + ", physical):\n";
  text += "   #:                       TYPE NAME                    SIZE       IDENTIFIER\n";
  auto table = partition_table_of(disk, reach);  // unreadable: the disk alone
  // Row 0 stands for the whole disk, with "*" before its size. Without a table its type is left
  // blank.
  text += partition_row("0", table ? table->scheme : "", "", "*" + human(disk.size_bytes), disk.identifier());
  if (table) {
    for (const auto& partition : table->partitions) {
      const Volume volume{disk, partition};
      // The FAT label is preferred when the boot sector reads as FAT; otherwise the partition's
      // own name is shown.
      const auto fat = fat_of(volume, reach);
      text += partition_row(std::to_string(partition.number), partition.type, printable(fat ? fat->label : partition.name),
                            human(partition.size), volume.identifier());
    }
  }
  return text + "\n";
}

std::string disk_info(const BlockDisk& disk) {
  const auto table = partition_table_of(disk);
  std::string text;
  text += row("Device Identifier:", disk.identifier());
  text += row("Device Node:", disk.device());
  text += row("Whole:", "Yes");
  text += row("Part of Whole:", disk.identifier());
  text += row("Device / Media Name:", printable(disk.media_name));
  text += "\n";
  text += row("Volume Name:", "Not applicable (no file system)");
  text += row("Mounted:", "Not applicable (no file system)");
  text += row("File System:", "None");
  text += "\n";
  // The content row is left out when the scheme is unknown or empty.
  if (table && !table->scheme.empty()) text += row("Content (IOContent):", table->scheme);
  text += row("Protocol:", disk.protocol);
  text += "\n";
  text += size_row("Disk Size:", disk.size_bytes);
  text += row("Device Block Size:", std::to_string(disk.sector_size) + " Bytes");
  text += "\n";
  text += row("Device Location:", disk.external ? "External" : "Internal");
  text += row("Removable Media:", disk.removable ? "Removable" : "Fixed");
  text += row("Read-Only Media:", disk.read_only ? "Yes" : "No");
  return text;
}

std::string partition_info(const Volume& volume) {
  const auto fat = fat_of(volume, Reach::kAskDesktop);
  const auto mounts = mounts_of(volume);
  std::string text;
  text += row("Device Identifier:", volume.identifier());
  text += row("Device Node:", "/dev/" + volume.identifier());
  text += row("Whole:", "No");
  text += row("Part of Whole:", volume.disk.identifier());
  // As macOS shows a GPT partition's own name.
  if (!volume.partition.name.empty()) text += row("Device / Media Name:", printable(volume.partition.name));
  text += "\n";
  if (fat) {
    text += row("Volume Name:", printable(fat->label));
    // With a FAT volume, Mounted is Yes or No. Without one it is "Not applicable" unless something
    // is mounted there anyway.
    text += row("Mounted:", mounts.empty() ? "No" : "Yes");
  } else {
    text += row("Volume Name:", "Not applicable (no file system)");
    text += row("Mounted:", mounts.empty() ? "Not applicable (no file system)" : "Yes");
  }
  // Only the first mount point is shown.
  if (!mounts.empty()) text += row("Mount Point:", printable(mounts.front().entry.mount_point));
  if (fat) {
    const auto read = disk_reader(volume.disk, Reach::kAskDesktop);
    // fat_free_bytes asks for offsets within the volume; the lambda shifts them by the partition's
    // start on the disk.
    const auto free = fat_free_bytes([&](std::uint64_t offset, std::size_t length) {
      return read(volume.partition.offset + offset, length);
    });
    if (free) text += size_row("Volume Free Space:", *free);
  }
  text += "\n";
  text += row("Partition Type:", volume.partition.type);
  if (fat) {
    text += row("File System Personality:", "MS-DOS " + fat->kind);
    text += row("Type (Bundle):", "msdos");
    text += row("Name (User Visible):", "MS-DOS (" + fat->kind + ")");
  }
  text += "\n";
  text += size_row("Disk Size:", volume.partition.size);
  text += row("Device Block Size:", std::to_string(volume.disk.sector_size) + " Bytes");
  text += "\n";
  text += row("Device Location:", volume.disk.external ? "External" : "Internal");
  text += row("Removable Media:", volume.disk.removable ? "Removable" : "Fixed");
  text += row("Read-Only Media:", volume.disk.read_only ? "Yes" : "No");
  return text;
}

std::string label_of(const Volume& volume) {
  const auto fat = fat_of(volume, Reach::kAskDesktop);
  // The trailing space lets callers write "Volume " + label + "on …", giving "Volume NAME on
  // disk4s1" or "Volume on disk4s1".
  return fat ? printable(fat->label) + " " : "";
}

// Written data reaches the medium before the disk is reported ejected.
// Without the rights to open it, the writer's own fsync has done this.
void flush(const BlockDisk& disk) {
  const int fd = ::open(disk.node.c_str(), O_RDONLY | O_CLOEXEC);
  // If the disk cannot be opened, the flush is skipped without a report.
  if (fd < 0) return;
  ::fsync(fd);
  ::ioctl(fd, BLKFLSBUF, 0);
  ::close(fd);
}

// A drive udisks can switch off (a USB stick) is; one that can only give up
// its medium (a card in a reader) does that. A loop device has no drive.
Status eject_drive(const BlockDisk& disk, const UdisksClient& udisks) {
  auto block = udisks.block(disk.dev);
  if (!block) return std::move(block).take_error();
  // An empty or "/" drive path means there is no drive, which counts as success.
  if (block->drive.empty() || block->drive == "/") return {};
  auto drive = udisks.drive(block->drive);
  if (!drive) return std::move(drive).take_error();
  // Powering off is tried before ejecting the medium.
  if (drive->can_power_off) return udisks.power_off(block->drive);
  if (drive->ejectable) return udisks.eject(block->drive);
  return {};
}

int not_found(const std::string& name, std::ostream& err) {
  err << "Could not find disk: " << name << "\n";
  return 1;
}

}  // namespace

int diskutil_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const std::string verb = args.empty() ? "" : args[0];
  // The name is always the last argument, so "unmountDisk force disk4" names disk4.
  const std::string name = args.empty() ? "" : args.back();

  // A bare "list" or "list physical" lists every disk without asking the desktop. "list disk4"
  // goes on to resolve below.
  if (verb == "list" && (args.size() == 1 || (args.size() == 2 && name == "physical"))) {
    for (const auto& disk : listed_disks()) out << listing(disk, Reach::kDirectOnly);
    return 0;
  }
  const bool force = args.size() == 3 && verb == "unmountDisk" && args[1] == "force";
  // Every other form needs exactly two arguments; only a forced unmountDisk takes three.
  if (args.size() != 2 && !force) {
    err << kUsage;
    return 1;
  }
  const auto target = resolve(name);
  if (!target) return not_found(name, err);
  const bool whole = !target->volume;
  // Acting verbs go through the desktop's disk service where it answers.
  const auto service = verb == "list" || verb == "info" ? std::nullopt : UdisksClient::connect();
  const UdisksClient* udisks = service ? &*service : nullptr;

  // Each branch also checks whole, so a verb given the wrong kind of target (for example "list
  // disk4s1") falls through to the usage text.
  if (verb == "list" && whole) {
    out << listing(target->disk, Reach::kAskDesktop);
  } else if (verb == "info") {
    out << (whole ? disk_info(target->disk) : partition_info(*target->volume));
  } else if (verb == "mount" && !whole) {
    auto mounted = mount_volume(*target->volume, udisks);
    if (!mounted) {
      err << "Volume on " << target->volume->identifier() << " failed to mount: " << mounted.error() << "\n";
      return 1;
    }
    out << "Volume " << label_of(*target->volume) << "on " << target->volume->identifier() << " mounted\n";
  } else if (verb == "mountDisk" && whole) {
    auto table = partition_table_of(target->disk, Reach::kAskDesktop);
    if (!table) return not_found(name, err);
    int failures = 0;
    for (const auto& partition : table->partitions) {
      const Volume volume{target->disk, partition};
      // Only partitions that read as FAT are mounted. The rest are skipped silently, and every FAT
      // one is tried even after a failure.
      if (!fat_of(volume, Reach::kAskDesktop)) continue;
      if (auto mounted = mount_volume(volume, udisks); !mounted) {
        err << "Volume on " << volume.identifier() << " failed to mount: " << mounted.error() << "\n";
        ++failures;
      }
    }
    // One failed mount makes the exit status 1, after all partitions were tried.
    if (failures > 0) return 1;
    out << "Volume(s) mounted successfully\n";
  } else if (verb == "unmount" && !whole) {
    const auto mounts = mounts_of(*target->volume);
    // A partition with nothing mounted is an error, not a no-op.
    if (mounts.empty()) {
      err << target->volume->identifier() << " was already unmounted\n";
      return 1;
    }
    // The false asks for an unforced release.
    if (auto released = unmount(target->disk, mounts, false, udisks); !released) {
      err << "Volume " << label_of(*target->volume) << "on " << target->volume->identifier()
          << " failed to unmount: " << released.error() << "\n";
      return 1;
    }
    out << "Volume " << label_of(*target->volume) << "on " << target->volume->identifier() << " unmounted\n";
  } else if ((verb == "unmountDisk" || verb == "eject") && whole) {
    // Eject always forces, as does "unmountDisk force".
    const bool forced = force || verb == "eject";
    if (auto released = release_disk(target->disk, forced, udisks); !released) {
      err << "Unmount of " << target->disk.identifier() << " failed: " << released.error() << "\n";
      return 1;
    }
    if (verb == "eject") {
      // The flush runs after the volumes are released and before the drive goes away.
      flush(target->disk);
      // Without the service, no eject is attempted, the status is taken as success and the disk is
      // still reported ejected.
      if (auto ejected = udisks ? eject_drive(target->disk, *udisks) : Status{}; !ejected) {
        err << "Eject of " << target->disk.identifier() << " failed: " << ejected.error() << "\n";
        return 1;
      }
      out << "Disk " << target->disk.identifier() << " ejected\n";
    } else {
      out << (forced ? "Forced unmount" : "Unmount") << " of all volumes on " << target->disk.identifier()
          << " was successful\n";
    }
  } else {
    err << kUsage;
    return 1;
  }
  return 0;
}

}  // namespace kiln::standin
