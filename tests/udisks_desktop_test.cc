// The stand-ins as a person at a Linux desktop runs them: an ordinary user,
// with udisks2 and polkit on the system bus deciding what that user may do.
// They run inside tests/support/udisks_env.sh (ctest's udisks_desktop) and
// skip elsewhere.

#include "tests/support/udisks_desktop.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "base/files.h"
#include "base/text.h"
#include "flash/write_progress.h"
#include "platform/tools.h"
#include "standins/block_disks.h"
#include "standins/mounts.h"
#include "standins/udisks_client.h"
#include "standins/volumes.h"
#include "tests/support/disk_image.h"
#include "tests/support/fat_volume.h"
#include "tests/support/loop_stick.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

using testing::Attached;
using testing::DesktopUser;
using testing::Ran;
using testing::ReadableBy;
using testing::run_as;
using testing::run_tool;
using testing::ScopedEnv;
using testing::TempDir;
namespace fs = std::filesystem;

// 1 << 20 is 1048576 bytes.
constexpr std::uint64_t kMiB = 1 << 20;
constexpr const char* kLoopDrives = "KILNPRESS_TEST_LOOP_DRIVES";

// Truncates any earlier file, then opens it to everyone for reading, because the users run through
// setpriv must see the backing files. Returning the path lets callers chain the call.
std::string make_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  ::chmod(path.c_str(), 0644);
  return path;
}

std::string patterned(std::size_t size) {
  std::string bytes(size, '\0');
  // Byte i is i * 13 mod 251; for example, byte 20 is 260 mod 251 = 9. The cycle of 251 does not
  // divide a 512-byte sector, so a sector written to the wrong place shows up as a mismatch.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 13 % 251);
  return bytes;
}

// A stick holding one ext4 file system, as a desktop formats a stick for Linux.
std::string ext4_stick(const std::string& path, const std::string& label) {
  make_file(path, "");
  // A 16 MiB file for mkfs.ext4 to fill.
  fs::resize_file(path, 16 * kMiB);
  const Ran made = run_tool("/usr/sbin/mkfs.ext4", {"-q", "-F", "-L", label, path});
  if (made.status != 0) throw std::runtime_error("mkfs.ext4 failed: " + made.err);
  return path;
}

// A GPT stick whose partition 1 (1 MiB in, 4 MiB long) holds a FAT volume.
constexpr std::uint64_t kFatOffset = 2048 * 512, kFatBytes = 8192 * 512;
std::string fat_partition_stick(const TempDir& dir, const std::string& name) {
  const std::string volume = dir / (name + ".fat");
  // mkfs.fat takes its size in 1 KiB blocks: 4194304 / 1024 = 4096. kFatOffset is sector 2048 ×
  // 512 = 1 MiB and kFatBytes is 8192 × 512 = 4 MiB, the same start and length as the GPT entry
  // below.
  const Ran made = run_tool("/usr/sbin/mkfs.fat", {"-C", "-n", "KILNBOOT", volume, std::to_string(kFatBytes / 1024)});
  if (made.status != 0) throw std::runtime_error("mkfs.fat failed: " + made.err);
  // 16384 sectors of 512 bytes make an 8 MiB image whose only partition spans sectors 2048 to
  // 10239.
  std::string image = testing::gpt_image(16384, {{2048, 8192, testing::kBasicDataGuid, "boot"}});
  // Overwrites exactly the partition's bytes with the FAT volume, so the image keeps its size when
  // the volume is kFatBytes long.
  image.replace(kFatOffset, kFatBytes, *read_file(volume));
  fs::remove(volume);
  return make_file(dir / (name + ".img"), image);
}

// An exact string match against the current mount table.
bool mounted_at(const std::string& point) {
  const auto mounts = standin::current_mounts();
  return std::any_of(mounts.begin(), mounts.end(), [&](const auto& m) { return m.mount_point == point; });
}

// The value of a "Label:" line of a diskutil report.
std::optional<std::string> value_in(const std::string& report, const std::string& key) {
  // The first line whose trimmed text starts with the key wins, and the rest of that line is
  // returned trimmed; "  Mount Point:   /media/x" gives "/media/x". When no line matches, the
  // result is nullopt.
  for (const auto line : lines(report)) {
    const auto trimmed = trim(line);
    if (trimmed.starts_with(key)) return std::string(trim(trimmed.substr(key.size())));
  }
  return std::nullopt;
}

class UdisksDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP ends SetUp, so the test body does not run.
    if (const auto why = testing::udisks_desktop_skip_reason(); !why.empty()) GTEST_SKIP() << why;
    user = testing::desktop_user();
    refused = testing::refused_user();
    // The users see the sticks' backing files, as the loop drive list needs.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
  }

  // Mounts the stick's file system as the desktop user, as a desktop's
  // auto-mounter does once udisks has seen it; answers where.
  std::string mount_as_desktop_user(const std::string& node) {
    // Both checks wait up to five seconds, so udisksctl is only asked once udisks has recorded the
    // block device and its file system.
    const auto udisks = standin::UdisksClient::connect();
    if (!udisks) throw std::runtime_error("no udisks on the bus");
    const auto dev = standin::block_device_at(node);
    auto block = udisks->block(*dev, std::chrono::seconds(5));
    if (!block || !udisks->block_with_filesystem(block->object, std::chrono::seconds(5))) {
      throw std::runtime_error("udisks does not see the file system on " + node);
    }
    // With --no-user-interaction polkit cannot prompt, so the environment's rule alone decides.
    const Ran mounted = run_as(user, "/usr/bin/udisksctl", {"mount", "--no-user-interaction", "-b", node});
    if (mounted.status != 0) throw std::runtime_error("udisksctl mount failed: " + mounted.err);
    // The mount point is found by device number, because udisksctl chooses the folder.
    for (const auto& entry : standin::current_mounts()) {
      if (entry.dev == *dev) return entry.mount_point;
    }
    throw std::runtime_error("udisksctl mounted " + node + " nowhere");
  }

  // value() throws if the tools cannot be found, which fails every test in the fixture.
  Tools tools = Tools::for_this_machine().value();
  TempDir dir;
  DesktopUser user, refused;
};

TEST_F(UdisksDesktop, AStickTheDesktopMountedIsReleasedWrittenAndReadBackThroughUdisks) {
  const std::string stick = ext4_stick(dir / "stick.img", "DESKTOP");
  ScopedEnv env(kLoopDrives, stick.c_str());
  Attached drive(stick);
  ReadableBy readable(drive.node(), {user});
  const std::string point = mount_as_desktop_user(drive.node());
  EXPECT_EQ(run_as(user, "/usr/bin/test", {"-w", drive.node()}).status, 1) << "only udisks can write it for the user";

  // Releases the volume the desktop user mounted, without root.
  const Ran released = run_as(user, tools.diskutil, {"unmountDisk", "force", drive.device()});
  EXPECT_EQ(released.status, 0) << released.err;
  EXPECT_EQ(released.out, "Forced unmount of all volumes on " + drive.identifier() + " was successful\n");
  EXPECT_FALSE(mounted_at(point));

  // 3 MiB + 4096 = 3149824 bytes, a size that does not fall on a MiB boundary.
  const std::string image = patterned(3 * kMiB + 4096);
  const std::string size = std::to_string(image.size());
  // The image goes to authopen on standard input, and --expected-bytes gives its length.
  const Ran wrote = run_as(user, tools.authopen, {"-w", "--expected-bytes", size, drive.device()}, image);
  ASSERT_EQ(wrote.status, 0) << wrote.err;
  // Only the first image.size() bytes are compared, because the backing file stays 16 MiB.
  EXPECT_TRUE(read_file(stick)->substr(0, image.size()) == image) << "written through to the medium";
  const Ran read = run_as(user, tools.authopen, {"--expected-bytes", size, drive.raw_device()});
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_TRUE(read.out == image) << read.out.size() << " bytes read back";

  const Ran ejected = run_as(user, tools.diskutil, {"eject", drive.device()});
  EXPECT_EQ(ejected.status, 0) << ejected.err;
  EXPECT_EQ(ejected.out, "Disk " + drive.identifier() + " ejected\n");
}

TEST_F(UdisksDesktop, WhomPolkitRefusesIsToldSoAndChangesNothing) {
  const std::string stick = fat_partition_stick(dir, "stick");
  const std::string contents = *read_file(stick);
  ScopedEnv env(kLoopDrives, stick.c_str());
  {
    Attached drive(stick);
    ReadableBy readable(drive.node(), {refused});
    // The first pass asks to write the device and the second only to read the raw device; polkit
    // refuses both.
    for (const auto& args : {std::vector<std::string>{"-w", drive.device()}, {drive.raw_device()}}) {
      const Ran opened = run_as(refused, tools.authopen, args, "data");
      EXPECT_EQ(opened.status, 1);
      EXPECT_EQ(opened.out, "");
      EXPECT_EQ(opened.err, "could not open " + args.back() + ": not authorized\n");
      EXPECT_TRUE(classify_write_failure(opened.err, 0).permission) << "read by the writer as a refusal";
    }
    const Ran mounted = run_as(refused, tools.diskutil, {"mount", drive.device() + "s1"});
    EXPECT_EQ(mounted.status, 1);
    EXPECT_NE(mounted.err.find("not authorized"), std::string::npos) << mounted.err;
  }
  // The whole backing file is byte-for-byte the same after the drive is detached.
  EXPECT_TRUE(*read_file(stick) == contents) << "nothing written";

  // A volume the desktop mounted stays mounted, and the verb says why.
  const std::string desktop_stick = ext4_stick(dir / "desktop.img", "DESKTOP");
  ScopedEnv desktop_env(kLoopDrives, desktop_stick.c_str());
  Attached drive(desktop_stick);
  const std::string point = mount_as_desktop_user(drive.node());
  // The refused user cannot force off another user's mount, and the error names the mount point.
  const Ran released = run_as(refused, tools.diskutil, {"unmountDisk", "force", drive.device()});
  EXPECT_EQ(released.status, 1);
  EXPECT_EQ(released.out, "");
  EXPECT_EQ(released.err, "Unmount of " + drive.identifier() + " failed: " + point + ": not authorized\n");
  EXPECT_TRUE(mounted_at(point));
  // The desktop user, who mounted the volume, releases it before the drive's scope ends.
  EXPECT_EQ(run_as(user, tools.diskutil, {"unmountDisk", "force", drive.device()}).status, 0);
}

TEST_F(UdisksDesktop, AStickVolumeMountsThroughUdisksOrTheErrorNamesWhatThisMachineLacks) {
  const std::string stick = fat_partition_stick(dir, "card");
  ScopedEnv env(kLoopDrives, stick.c_str());
  Attached drive(stick);
  ReadableBy readable(drive.node(), {user});
  const std::string partition = drive.device() + "s1";

  const Ran mounted = run_as(user, tools.diskutil, {"mount", partition});
  // info is asked in both branches; with nothing mounted it has no "Mount Point:" line, so point
  // is nullopt.
  const auto point = value_in(run_as(user, tools.diskutil, {"info", partition}).out, "Mount Point:");
  // Which outcome is expected depends on whether the running kernel has a vfat driver.
  if (standin::kernel_has_vfat()) {
    EXPECT_EQ(mounted.status, 0) << mounted.err;
    EXPECT_EQ(mounted.out, "Volume KILNBOOT on " + drive.identifier() + "s1 mounted\n");
    ASSERT_TRUE(point);
    // udisks mounts under /media/<user name>/.
    EXPECT_TRUE(point->starts_with("/media/" + user.name + "/")) << *point;
    const Ran released = run_as(user, tools.diskutil, {"unmount", partition});
    EXPECT_EQ(released.status, 0) << released.err;
    EXPECT_FALSE(mounted_at(*point));
  } else {
    EXPECT_EQ(mounted.status, 1);
    EXPECT_EQ(mounted.out, "");
    EXPECT_TRUE(mounted.err.starts_with("Volume on " + drive.identifier() + "s1 failed to mount: ")) << mounted.err;
    EXPECT_TRUE(
        mounted.err.ends_with("; this kernel has no FAT driver (vfat), and fusefat can stand in for it only as root\n"))
        << mounted.err;
    EXPECT_EQ(point, std::nullopt);
  }
  // The loop device udisks set over the partition went with the volume.
  const Ran wrote = run_as(user, tools.authopen, {"-w", drive.device()}, "data");
  EXPECT_EQ(wrote.status, 0) << wrote.err;
}

TEST_F(UdisksDesktop, AFatImageAttachesForItsUserAloneAndDetachesWithItsWrites) {
  const std::string image = dir / "config.fat";
  testing::make_fat32(image, "BLOSCONFIG");
  const std::string folder = dir / "config";
  fs::create_directory(folder);
  // Both the image and its mount folder belong to the user, who attaches without root.
  for (const auto& path : {image, folder}) ASSERT_EQ(::chown(path.c_str(), user.uid, user.uid), 0);

  const Ran attached = run_as(
      user, tools.hdiutil,
      {"attach", "-imagekey", "diskimage-class=CRawDiskImage", "-nobrowse", "-noverify", "-mountpoint", folder, image});
  ASSERT_EQ(attached.status, 0) << attached.err;
  // Output is the image path, two tabs, and the mount folder.
  EXPECT_EQ(attached.out, image + "\t\t" + folder + "\n");
  EXPECT_TRUE(mounted_at(folder));
  EXPECT_EQ(run_as(user, "/usr/bin/tee", {folder + "/seed.txt"}, "provisioned").status, 0);
  // The refused user reads nothing from a volume that the other user attached.
  const Ran peeked = run_as(refused, "/usr/bin/cat", {folder + "/seed.txt"});
  EXPECT_NE(peeked.status, 0);
  EXPECT_EQ(peeked.out, "") << "another user reads nothing of the volume";

  const Ran detached = run_as(user, tools.hdiutil, {"detach", folder});
  EXPECT_EQ(detached.status, 0) << detached.err;
  EXPECT_EQ(detached.out, "\"" + folder + "\" ejected.\n");
  EXPECT_FALSE(mounted_at(folder));
  // After detach the image file itself holds the file written through the mount.
  EXPECT_EQ(testing::get_file(image, "seed.txt"), "provisioned") << "the image holds the write";

  // A second detach of the same folder fails with status 1.
  const Ran again = run_as(user, tools.hdiutil, {"detach", folder});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "hdiutil: detach failed - " + folder + " is not mounted\n");
}

TEST_F(UdisksDesktop, AFuseVolumeThatNamesTheStickIsNotTheStickS) {
  const std::string stick = fat_partition_stick(dir, "stick");
  ScopedEnv env(kLoopDrives, stick.c_str());
  Attached drive(stick);
  ReadableBy readable(drive.node(), {user});
  // Another user's own FAT image, mounted in that user's home under a name of the stick's.
  const std::string decoy = refused.home + "/decoy.fat";
  testing::make_fat32(decoy, "DECOY");
  const std::string folder = refused.home + "/stick";
  fs::create_directory(folder);
  for (const auto& path : {decoy, folder}) ASSERT_EQ(::chown(path.c_str(), refused.uid, refused.uid), 0);
  // The refused user mounts its own FAT image with fusefat and gives the mount a source name that
  // looks like the stick's, the spoof that diskutil must not believe.
  const auto spoof = [&](const std::string& name) {
    const Ran mounted = run_as(refused, standin::kFusefat, {"-o", "rw+,fsname=" + name, decoy, folder});
    ASSERT_EQ(mounted.status, 0) << mounted.err;
  };
  const auto unspoof = [&] { run_as(refused, standin::kFusermount, {"-u", folder}); };
  const std::string partition = drive.device() + "s1";

  {
    // What a real stick's kernel partition node is: a device over partition 1.
    const Ran over =
        run_tool("/usr/sbin/losetup", {"--find", "--show", "--read-only", "--offset", std::to_string(kFatOffset),
                                       "--sizelimit", std::to_string(kFatBytes), drive.node()});
    ASSERT_EQ(over.status, 0) << over.err;
    const std::string partition_node(trim(over.out));
    spoof(partition_node);
    // The null entry stands for root: ask then calls diskutil directly rather than through run_as.
    for (const DesktopUser* who : {static_cast<const DesktopUser*>(&user), static_cast<const DesktopUser*>(nullptr)}) {
      SCOPED_TRACE(who ? "as the desktop user" : "as root");
      const auto ask = [&](const std::string& what) {
        return who ? run_as(*who, tools.diskutil, {"info", what}) : run_tool(tools.diskutil, {"info", what});
      };
      const Ran info = ask(partition);
      ASSERT_EQ(info.status, 0) << info.err;
      // The partition is reported as unmounted even though the spoof's source name is the
      // partition's node.
      EXPECT_EQ(value_in(info.out, "Mount Point:"), std::nullopt) << info.out;
      EXPECT_EQ(value_in(info.out, "Mounted:"), "No");
      // The spoofed folder lies on no listed disk, so diskutil info on it exits 1.
      EXPECT_EQ(ask(folder).status, 1) << "the folder is on no listed disk";
    }
    unspoof();
    // Detaches the loop device over the partition, which is outside the drive's own cleanup.
    run_tool("/usr/sbin/losetup", {"--detach", partition_node});
  }

  // This spoof names the whole stick, yet the user's write still succeeds, and the first four
  // bytes on the medium become "data".
  spoof(drive.node());
  const Ran wrote = run_as(user, tools.authopen, {"-w", drive.device()}, "data");
  EXPECT_EQ(wrote.status, 0) << wrote.err;
  EXPECT_EQ(read_file(stick)->substr(0, 4), "data");
  // A forced unmount of the stick leaves the other user's mount in place.
  const Ran released = run_as(user, tools.diskutil, {"unmountDisk", "force", drive.device()});
  EXPECT_EQ(released.status, 0) << released.err;
  EXPECT_TRUE(mounted_at(folder)) << "another user's mount is not the stick's to release";
  unspoof();
}

TEST_F(UdisksDesktop, UdevProbesAfterAWriteAreNoHolders) {
  // udev probes the stick after each write closes it; here each probe takes
  // a second (the environment's slow-probe rule), and root sees its worker.
  const std::string stick = make_file(dir / "slow-probe.img", std::string(kMiB, '\0'));
  ScopedEnv env(kLoopDrives, stick.c_str());
  Attached drive(stick);
  // Two rounds, so the second write and release follow a probe started by the first write's close.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const Ran wrote = run_as(user, tools.authopen, {"-w", drive.device()}, patterned(64 * 1024));
    ASSERT_EQ(wrote.status, 0) << wrote.err;
    // Releasing as root must succeed with nothing on stderr, so the probe that follows a write is
    // not reported as a holder.
    const Ran released = run_tool(tools.diskutil, {"unmountDisk", "force", drive.device()});
    EXPECT_EQ(released.status, 0) << released.err;
    EXPECT_EQ(released.err, "");
  }
}

TEST_F(UdisksDesktop, WithoutUdisksRootActsItselfAndAUserIsToldWhatIsMissing) {
  // Points the system bus at a socket path in the temp dir that nothing created, so no udisks can
  // be reached.
  ScopedEnv no_bus("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + dir / "no-bus").c_str());
  const std::string stick = fat_partition_stick(dir, "stick");
  ScopedEnv env(kLoopDrives, stick.c_str());
  Attached drive(stick);
  ReadableBy readable(drive.node(), {user});
  const std::string partition = drive.device() + "s1";
  const std::string missing = "needs root, or udisks2 (the desktop's disk service) running on the system bus";

  // Without udisks an ordinary user cannot mount, and the error says that root or udisks2 is
  // needed.
  const Ran refused_mount = run_as(user, tools.diskutil, {"mount", partition});
  EXPECT_EQ(refused_mount.status, 1);
  EXPECT_EQ(refused_mount.err, "Volume on " + drive.identifier() + "s1 failed to mount: mounting it " + missing + "\n");

  // Root mounts the volume itself, for root alone.
  const Ran mounted = run_tool(tools.diskutil, {"mount", partition});
  ASSERT_EQ(mounted.status, 0) << mounted.err;
  // Root mounts under /run/kilnpress/volumes/, in a folder named after the partition's identifier,
  // and puts an .owner file next to it.
  const std::string folder = "/run/kilnpress/volumes/" + drive.identifier() + "s1";
  EXPECT_EQ(value_in(run_tool(tools.diskutil, {"info", partition}).out, "Mount Point:"), folder);
  EXPECT_TRUE(fs::exists(folder + ".owner"));
  make_file(folder + "/seed.txt", "secret");
  struct stat info;
  ASSERT_EQ(::stat((folder + "/seed.txt").c_str(), &info), 0);
  // Masks out the group and other permission bits; all of them must be clear.
  EXPECT_EQ(info.st_mode & 077, 0u) << "no group or other access";
  EXPECT_NE(run_as(user, "/usr/bin/cat", {folder + "/seed.txt"}).status, 0);

  const Ran released = run_tool(tools.diskutil, {"unmount", partition});
  EXPECT_EQ(released.status, 0) << released.err;
  // Unmounting removes both the folder and its .owner file.
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(fs::exists(folder + ".owner"));
  // After release, root writes the whole device, so nothing holds it.
  const Ran wrote = run_tool(tools.authopen, {"-w", drive.device()}, "data");
  EXPECT_EQ(wrote.status, 0) << wrote.err;
}

}  // namespace
}  // namespace kiln
