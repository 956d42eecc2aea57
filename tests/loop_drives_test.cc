// Real loop devices as sticks, driven through the built stand-ins and the
// command line's list_drives. They need root (loop devices, mounts) and skip
// with the reason elsewhere; CI runs them as root.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/cli.h"
#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "drives/child_partitions.h"
#include "drives/disk_holding.h"
#include "flash/write_progress.h"
#include "platform/process.h"
#include "platform/tools.h"
#include "standins/block_disks.h"
#include "standins/mounts.h"
#include "standins/volumes.h"
#include "tests/support/disk_image.h"
#include "tests/support/loop_stick.h"
#include "tests/support/memory_secret_store.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

using kiln::testing::Attached;
using kiln::testing::loop_skip_reason;
using kiln::testing::Ran;
using kiln::testing::run_tool;
using kiln::testing::ScopedEnv;
using kiln::testing::TempDir;
namespace fs = std::filesystem;

// Bytes in one mebibyte: 1 << 20 = 1048576. Sizes below are multiples of it, so results can be
// checked against exact counts such as 2097152.
constexpr std::uint64_t kMiB = 1 << 20;

// Writes bytes to path, replacing any earlier contents, and returns the path so a test can name
// and create a backing file in one expression. The temporary stream is flushed and closed before
// the return.
std::string make_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  return path;
}

// Creates an empty file, then extends it to size. The added range reads back as zeros, so a test
// can attach a 1.1 TB stick without writing that many bytes.
std::string sparse_file(const std::string& path, std::uint64_t size) {
  make_file(path, "");
  fs::resize_file(path, size);
  return path;
}

// A FAT volume as mkfs.fat makes it.
std::string fat_volume(const TempDir& dir, std::uint64_t bytes, const std::string& label) {
  // The file is removed first so each call starts mkfs.fat -C from a fresh file.
  const std::string file = dir / "volume.fat";
  ::unlink(file.c_str());
  // mkfs.fat takes the size as a count of 1 KiB blocks. For example, 8192 sectors of 512 bytes is
  // 4194304 bytes, passed as 4096.
  const Ran made = run_tool("/usr/sbin/mkfs.fat", {"-C", "-n", label, file, std::to_string(bytes / 1024)});
  if (made.status != 0) throw std::runtime_error("mkfs.fat failed: " + made.err);
  // The caller gets the volume's raw bytes, to splice into a disk image or to use as a whole
  // stick.
  return *read_file(file);
}

// Runs the list_drives command in-process, as the command line would, with this machine's tools
// and environment and an empty in-memory secret store. It returns the "ok" member of the JSON
// printed on stdout. A nonzero exit throws with whatever was printed there.
json list_drives() {
  std::istringstream in;
  std::ostringstream out, err;
  kiln::testing::MemorySecretStore secrets;
  if (run_cli({"list_drives"}, CliMachine{Tools::for_this_machine().value(), ProcessEnvironment::read(), secrets}, in,
              out, err) != 0)
    throw std::runtime_error("list_drives failed: " + out.str());
  return json::parse(out.str())["ok"];
}

// Scans for the entry whose "device" equals device. std::nullopt when none matches lets a test
// assert that a device is left out of the list.
std::optional<json> listed(const json& drives, const std::string& device) {
  for (const auto& drive : drives) {
    if (drive["device"] == device) return drive;
  }
  return std::nullopt;
}

// The value of a "Label:" line of a diskutil report.
std::optional<std::string> value_in(const std::string& report, const std::string& key) {
  // The first line whose trimmed text starts with key wins, and the rest of that line is returned
  // trimmed. key must carry its colon. A line that is absent, such as "Mount Point:" for an
  // unmounted volume, gives std::nullopt.
  for (const auto line : lines(report)) {
    const auto trimmed = trim(line);
    if (trimmed.starts_with(key)) return std::string(trim(trimmed.substr(key.size())));
  }
  return std::nullopt;
}

// Another program holding a device open without O_EXCL, as a FUSE file
// system or a disk editor does, until the object is destroyed.
class Holder {
 public:
  // The child sets its process name first, since that name is what authopen and diskutil report
  // for the holder. It then opens the node read-only without O_EXCL and tells the parent through
  // the pipe whether the open worked.
  Holder(const std::string& node, const char* name) {
    int ready[2];
    if (::pipe(ready) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    // The child never returns to the test. After reporting, it pauses until the destructor's
    // SIGKILL, keeping its descriptor open the whole time.
    if (pid_ == 0) {
      ::prctl(PR_SET_NAME, name);
      const int fd = ::open(node.c_str(), O_RDONLY);
      (void)::write(ready[1], fd >= 0 ? "y" : "n", 1);
      while (true) ::pause();
    }
    ::close(ready[1]);
    // The parent closes its write end before reading. If the child dies before writing, read
    // returns 0 instead of blocking, answer stays 'n', and the constructor throws.
    char answer = 'n';
    (void)::read(ready[0], &answer, 1);
    ::close(ready[0]);
    if (answer != 'y') throw std::runtime_error("the holder could not open " + node);
  }
  // Killing and reaping the child closes its descriptor. So when a scope holding a Holder ends,
  // the device has lost that holder before the next check runs.
  ~Holder() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // Copying is deleted so one child is killed and reaped exactly once.
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  // The PID that authopen and diskutil must name in their "in use by" messages.
  pid_t pid() const { return pid_; }

 private:
  // Stays -1 only until fork sets it in the constructor.
  pid_t pid_ = -1;
};

// Each test gets a fresh TempDir for its backing files and this machine's tool paths.
// loop_skip_reason reports why loop devices can't be used here, and a non-empty reason skips the
// test.
class LoopDrives : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = loop_skip_reason(); !why.empty()) GTEST_SKIP() << why;
  }
  Tools tools = Tools::for_this_machine().value();
  TempDir dir;
};

TEST_F(LoopDrives, ListsOnlyNamedLoopDevicesAsSticksWithTheirRealSize) {
  // stick and card are named, card with "=sd"; other is not named; big is named but over 1 TB. All
  // four are attached, so naming, not attachment, decides what is listed.
  const std::string stick = sparse_file(dir / "stick.img", 6 * kMiB);
  const std::string card = sparse_file(dir / "card.img", 3 * kMiB + 512);
  const std::string other = sparse_file(dir / "other.img", kMiB);
  const std::string big = sparse_file(dir / "big.img", 1'100'000'000'000);
  ScopedEnv env("KILNPRESS_TEST_LOOP_DRIVES", (stick + "," + card + "=sd," + big).c_str());
  Attached a(stick), b(card), c(other), d(big);

  const json drives = list_drives();
  // 6 MiB is 6291456 bytes, shown in decimal megabytes as "6.3 MB". An unqualified name lists as
  // an eligible USB stick described by its backing file's name.
  EXPECT_EQ(listed(drives, a.device()),
            json::parse(R"({"device":")" + a.device() +
                        R"(","size":"6.3 MB","size_bytes":6291456,)"
                        R"("description":"stick.img","is_usb":true,"is_sd":false,"eligible":true,"reason":""})"));
  const auto sd = listed(drives, b.device());
  ASSERT_TRUE(sd);
  // 3 MiB + 512 = 3146240 bytes, not a whole number of MiB, so the reported size must be the
  // device's exact byte count.
  EXPECT_EQ((*sd)["size_bytes"], 3 * kMiB + 512);
  EXPECT_EQ((*sd)["is_sd"], true);
  EXPECT_EQ((*sd)["is_usb"], false);
  EXPECT_EQ(listed(drives, c.device()), std::nullopt) << "a loop device nobody named is no drive";
  // big is still listed, but marked ineligible with the reason the user sees.
  const auto oversized = listed(drives, d.device());
  ASSERT_TRUE(oversized);
  EXPECT_EQ((*oversized)["eligible"], false);
  EXPECT_EQ((*oversized)["reason"], "Larger than 1 TB — not a burnable USB key");
}

TEST_F(LoopDrives, ReattachingGivesANewNameAndTheOldOneNoLongerResolves) {
  const std::string stick = make_file(dir / "stick.img", std::string(kMiB, 'k'));
  ScopedEnv env("KILNPRESS_TEST_LOOP_DRIVES", stick.c_str());
  // Held by a unique_ptr so the test can detach it explicitly and still ask it for its identifier
  // afterwards, for the raw-name case.
  auto first = std::make_unique<Attached>(stick);
  const std::string old_device = first->device();
  // While attached, diskutil info resolves the name. The same query after reattaching must fail
  // with status 1.
  EXPECT_EQ(run_tool(tools.diskutil, {"info", old_device}).status, 0);
  first->detach();
  // Attached after the first loop device is detached, the same file gets a different device name.
  Attached second(stick);

  EXPECT_NE(second.device(), old_device);
  const json drives = list_drives();
  EXPECT_TRUE(listed(drives, second.device()));
  EXPECT_FALSE(listed(drives, old_device));
  const Ran info = run_tool(tools.diskutil, {"info", old_device});
  EXPECT_EQ(info.status, 1);
  EXPECT_EQ(info.err, "Could not find disk: " + old_device + "\n");
  // The old disk is refused by its block name with -w and by its raw /dev/r name alike. The
  // message begins with the name as given.
  for (const auto& args : {std::vector<std::string>{"-w", old_device}, {"/dev/r" + first->identifier()}}) {
    const Ran opened = run_tool(tools.authopen, args, "data");
    EXPECT_EQ(opened.status, 1);
    EXPECT_EQ(opened.err, args.back() + " no longer names a disk; it was removed or replaced. Pick the drive again.\n");
  }
  // With no input, reading the new attachment's raw device returns the file's 1 MiB of 'k'.
  EXPECT_EQ(std::string(kMiB, 'k'), run_tool(tools.authopen, {second.raw_device()}).out);
}

TEST_F(LoopDrives, WritesReachTheMediumAndReadsComeFromIt) {
  const std::string stick = make_file(dir / "stick.img", std::string(2 * kMiB, '\0'));
  ScopedEnv env("KILNPRESS_TEST_LOOP_DRIVES", stick.c_str());
  Attached drive(stick);

  std::string image(kMiB + 12345, '\0');
  // The image is 1 MiB + 12345 bytes, not a whole number of 512-byte sectors. Byte i is i*7 mod
  // 251, a pattern with period 251, so a sector landing at a wrong offset would not match.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7 % 251);
  const Ran wrote = run_tool(tools.authopen, {"-w", drive.device()}, image);
  ASSERT_EQ(wrote.status, 0) << wrote.err;
  EXPECT_EQ(read_file(stick)->substr(0, image.size()), image) << "written through to the backing file";

  // The kernel drops a device's cache at its last close; holding it open
  // keeps the cache alive between the reads, as a desktop's disk monitor would.
  const int held = ::open(drive.node().c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  // A raw read returns the whole 2 MiB device, so the expected bytes are the image followed by
  // zeros up to byte 2097152.
  std::string expected = image + std::string(2 * kMiB - image.size(), '\0');
  EXPECT_EQ(run_tool(tools.authopen, {drive.raw_device()}).out, expected);

  // Behind the loop device's back: its cache still holds the old bytes, the medium does not.
  const int fd = ::open(stick.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  // Seven bytes go straight into the backing file at offset 4096, and fsync pushes them to the
  // file's medium.
  ASSERT_EQ(::pwrite(fd, "CHANGED", 7, 4096), 7);
  ::fsync(fd);
  ::close(fd);
  // The read must return the new bytes even though the loop device's cache still holds the old
  // ones. This shows authopen's reads come from the medium.
  expected.replace(4096, 7, "CHANGED");
  EXPECT_EQ(run_tool(tools.authopen, {drive.raw_device()}).out, expected);
  ::close(held);

  // One byte more than the 2 MiB device. authopen writes 2097152 bytes, then reports where it
  // stopped, with the text of the failing errno, and exits 1.
  const Ran too_big = run_tool(tools.authopen, {"-w", drive.device()}, std::string(2 * kMiB + 1, 'x'));
  EXPECT_EQ(too_big.status, 1);
  EXPECT_EQ(too_big.err, "write to " + drive.device() + " failed after 2097152 bytes: No space left on device\n");
}

TEST_F(LoopDrives, AuthopenRefusesWhatItMayNotOpen) {
  const std::string stick = sparse_file(dir / "stick.img", kMiB);
  const std::string unnamed = sparse_file(dir / "unnamed.img", kMiB);
  const std::string big = sparse_file(dir / "big.img", 1'000'000'000'512);  // one sector over
  ScopedEnv env("KILNPRESS_TEST_LOOP_DRIVES", (stick + "," + big).c_str());
  // stick is named; unnamed is attached but not named; big is named but is 1 TB plus one 512-byte
  // sector. Each case must exit 1 with exactly its message.
  Attached named(stick), hidden(unnamed), oversized(big);

  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The s1 case asks for a partition of a stick with no partition table. /dev/sda is refused for
  // its form. An unknown flag such as -x gives the usage line.
  const Case cases[] = {
      {{"-w", hidden.device()}, hidden.device() + " is not a drive that may be opened here\n"},
      {{"/dev/r" + hidden.identifier()}, "/dev/r" + hidden.identifier() + " is not a drive that may be opened here\n"},
      {{"-w", oversized.device()}, oversized.device() + " is larger than 1 TB; refusing to open it\n"},
      {{"-w", "--expected-bytes", "4", named.device() + "s1"},
       named.device() + "s1 names no partition of " + named.identifier() + "\n"},
      {{"-w", "/dev/sda"}, "/dev/sda is not a disk name such as /dev/disk4 or /dev/disk4s3\n"},
      {{"-x", named.device()}, "usage: authopen [-w] [--expected-bytes N] /dev/disk{N}[s{K}]\n"},
  };
  for (const auto& c : cases) {
    const Ran opened = run_tool(tools.authopen, c.args, "data");
    EXPECT_EQ(opened.status, 1) << c.err;
    EXPECT_EQ(opened.err, c.err);
  }
  // The refused, unnamed stick's backing file is still all zeros.
  EXPECT_EQ(*read_file(unnamed), std::string(kMiB, '\0')) << "nothing written to a refused disk";
}

// The writer shows these refusals as they are, not as a missing permission.
void expect_shown_as_written(const std::string& err) {
  // The refusal must not be classed as a permission problem. Its message is the trimmed text
  // behind "Write failed: ", so the user sees authopen's own words.
  const WriteFailure failure = classify_write_failure(err, 0);
  EXPECT_FALSE(failure.permission) << err;
  EXPECT_EQ(failure.message, "Write failed: " + std::string(trim(err)));
}

TEST_F(LoopDrives, WithoutUdisksSomeoneWithoutRightsToTheDeviceIsToldWhatIsMissing) {
  // Someone without rights to the device, but able to see the named backing file.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  // The backing file is readable by others (0644) and the temporary directory is traversable. An
  // unprivileged user can see the named file while the loop node itself stays out of reach.
  const std::string stick = make_file(dir / "stick.img", std::string(kMiB, '\0'));
  ::chmod(stick.c_str(), 0644);
  ScopedEnv env("KILNPRESS_TEST_LOOP_DRIVES", stick.c_str());
  // The system bus address points at a socket path in the temporary directory that nothing
  // creates, so udisks2 cannot be reached.
  ScopedEnv no_bus("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + dir / "no-bus").c_str());
  Attached drive(stick);

  // setpriv runs authopen under another user and group with no supplementary groups, so opening
  // the node for writing is denied.
  const Ran opened = run_tool(
      "/usr/bin/setpriv",
      {"--reuid=65534", "--regid=65534", "--clear-groups", "--", tools.authopen, "-w", drive.device()}, "data");
  EXPECT_EQ(opened.status, 1);
  EXPECT_EQ(opened.err, "could not open " + drive.device() +
                            ": Permission denied; opening it as this user needs root, or udisks2 (the desktop's disk "
                            "service) running on the system bus\n");
  expect_shown_as_written(opened.err);
  // Nothing reached the stick.
  EXPECT_EQ(*read_file(stick), std::string(kMiB, '\0'));
}

TEST_F(LoopDrives, AuthopenRefusesToWriteAWriteProtectedStickAndStillReadsIt) {
  const std::string contents(kMiB, 'k');
  // Runs once as a plain stick and once as an SD card. Each pass recreates locked.img and attaches
  // it read-only. The Attached and ScopedEnv of a pass are released at its end, before the next
  // pass attaches.
  for (const char* kind : {"", "=sd"}) {
    SCOPED_TRACE(std::string("stick") + kind);
    const std::string stick = make_file(dir / "locked.img", contents);
    ScopedEnv env("KILNPRESS_TEST_LOOP_DRIVES", (stick + kind).c_str());
    Attached drive(stick, Attached::Access::kReadOnly);

    const Ran wrote = run_tool(tools.authopen, {"-w", drive.device()}, "data");
    EXPECT_EQ(wrote.status, 1);
    // The write is refused with the lock-switch message and nothing reaches the file. A raw read
    // still returns all the contents.
    EXPECT_EQ(wrote.err, drive.device() + " is write-protected (check the lock switch)\n");
    expect_shown_as_written(wrote.err);
    EXPECT_EQ(*read_file(stick), contents);
    EXPECT_EQ(run_tool(tools.authopen, {drive.raw_device()}).out, contents);
  }
}

TEST_F(LoopDrives, AuthopenTellsADiskHeldByAnotherProgramFromAMountedOne) {
  const std::string stick = make_file(dir / "stick.img", std::string(kMiB, '\0'));
  ScopedEnv env("KILNPRESS_TEST_LOOP_DRIVES", stick.c_str());
  Attached drive(stick);

  // As a disk imager or partition editor would hold it: exclusively, nothing mounted.
  const int held = ::open(drive.node().c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
  // On Linux, an O_EXCL open of a block device claims it exclusively, so later opens of the node
  // for writing fail while this descriptor lives.
  ASSERT_GE(held, 0) << errno_text(errno);
  // Both a write and a raw read are refused. The holder is named by this test process's name,
  // kiln_tests, and its PID.
  for (const auto& args : {std::vector<std::string>{"-w", drive.device()}, {drive.raw_device()}}) {
    const Ran opened = run_tool(tools.authopen, args, "data");
    EXPECT_EQ(opened.status, 1);
    EXPECT_EQ(opened.err, args.back() + " is in use by kiln_tests (PID " + std::to_string(::getpid()) +
                              "); close it first\n");
    expect_shown_as_written(opened.err);
  }
  EXPECT_EQ(*read_file(stick), std::string(kMiB, '\0'));
  ::close(held);

  // Once the exclusive descriptor is closed, the same write goes through and the stick starts with
  // "data".
  const Ran wrote = run_tool(tools.authopen, {"-w", drive.device()}, "data");
  EXPECT_EQ(wrote.status, 0) << wrote.err;
  EXPECT_EQ(read_file(stick)->substr(0, 4), "data");
}

// A disk image with a FAT volume labelled KILNTEST in partition 1.
struct Layout {
  const char* name;
  // The disk image before the FAT volume is spliced into it.
  std::string image;
  // Sector where partition 1 starts; times 512 gives the byte offset where the volume's bytes go.
  std::uint64_t first_lba;
};

TEST_F(LoopDrives, ALoopOverADiskIsNeverATestStick) {
  const std::string stick = make_file(dir / "stick.img", std::string(kMiB, '\0'));
  // inner is a loop device over the file, and over is a second loop device whose backing is
  // inner's node.
  Attached inner(stick);
  Attached over(inner.node());  // as a loop over an internal disk would be
  // Both the file and inner's node are named, yet only inner is listed and over is refused. Naming
  // a device node does not make a loop over it a test stick.
  ScopedEnv env("KILNPRESS_TEST_LOOP_DRIVES", (stick + "," + inner.node()).c_str());
  const json drives = list_drives();
  ASSERT_EQ(drives.size(), 1u) << drives;
  EXPECT_EQ(drives[0]["device"], inner.device());
  const Ran refused = run_tool(tools.authopen, {"-w", over.device()}, "data");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, over.device() + " is not a drive that may be opened here\n");
}

TEST_F(LoopDrives, NamesFromTheStickCannotAddLinesToTheReports) {
  // The partition's GPT name holds a newline followed by text shaped like the start of a disk
  // entry in a report.
  const std::string injected = "boot\n/dev/disk290s1 (external, physical):";
  // 16384 sectors (8 MiB), with one partition of 8192 sectors starting at sector 2048.
  const std::string image =
      testing::gpt_image(16384, {{2048, 8192, testing::kBasicDataGuid, injected}});
  const std::string stick = make_file(dir / "named.img", image);
  ScopedEnv env("KILNPRESS_TEST_LOOP_DRIVES", stick.c_str());
  Attached drive(stick);

  const Ran listed = run_tool(tools.diskutil, {"list"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  // diskutil list must print the newline as '?', so no report line starts with the injected disk
  // name.
  EXPECT_EQ(listed.out.find("\n/dev/disk290s1"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("boot?/dev/disk290s1"), std::string::npos) << listed.out;
  // list_drives still finds one drive, the stick itself.
  const json drives = list_drives();
  ASSERT_EQ(drives.size(), 1u) << drives;
  EXPECT_EQ(drives[0]["device"], drive.device());
}

TEST_F(LoopDrives, MountsFatPartitionsOfGptAndMbrDisksAndReleasesThem) {
  // 16384 sectors of 512 bytes is 8388608 bytes.
  const std::uint64_t total = 16384;  // 8 MiB
  // Partition 1 spans sectors 2048 to 10239: 4194304 bytes, exactly the FAT volume's size.
  const std::uint64_t first = 2048, sectors = 8192;
  const std::string fat = fat_volume(dir, sectors * 512, "KILNTEST");
  // The GPT layout adds a second, non-FAT partition right after the first, so child_partitions
  // must return two partitions there and one for the MBR.
  const Layout layouts[] = {
      {"gpt",
       testing::gpt_image(total, {{first, sectors, testing::kBasicDataGuid, "boot"},
                                  {first + sectors, 2048, testing::kLinuxDataGuid, "rest"}}),
       first},
      {"mbr",
       testing::mbr_image(total, {{0x0C, static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(sectors)}}),
       first},
  };
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.name);
    std::string image = layout.image;
    // The volume overwrites the image from byte 2048 * 512 = 1048576, filling partition 1.
    image.replace(layout.first_lba * 512, fat.size(), fat);
    const std::string stick = make_file(dir / (std::string(layout.name) + ".img"), image);
    ScopedEnv env("KILNPRESS_TEST_LOOP_DRIVES", stick.c_str());
    Attached drive(stick);
    const std::string partition = drive.device() + "s1";

    // child_partitions gives partition device names, with partition 1 first for both layouts.
    auto partitions = child_partitions(tools, drive.device());
    ASSERT_TRUE(partitions.ok()) << partitions.error();
    ASSERT_FALSE(partitions->empty());
    EXPECT_EQ(partitions->front(), partition);
    EXPECT_EQ(partitions->size(), std::string(layout.name) == "gpt" ? 2u : 1u);

    const Ran before = run_tool(tools.diskutil, {"info", partition});
    ASSERT_EQ(before.status, 0) << before.err;
    // Before mounting, diskutil info reads the label and file system from the volume itself; the
    // test expects FAT12 for this 4 MiB volume. There is no mount point yet.
    EXPECT_EQ(value_in(before.out, "Volume Name:"), "KILNTEST");
    EXPECT_EQ(value_in(before.out, "File System Personality:"), "MS-DOS FAT12");
    EXPECT_EQ(value_in(before.out, "Mount Point:"), std::nullopt);

    const Ran mounted = run_tool(tools.diskutil, {"mount", partition});
    ASSERT_EQ(mounted.status, 0) << mounted.err;
    // Mounting one partition puts it under /run/kilnpress/volumes, in a folder named by the
    // partition's identifier.
    EXPECT_EQ(mounted.out, "Volume KILNTEST on " + drive.identifier() + "s1 mounted\n");
    const auto folder = value_in(run_tool(tools.diskutil, {"info", partition}).out, "Mount Point:");
    ASSERT_EQ(folder, "/run/kilnpress/volumes/" + drive.identifier() + "s1");
    // Written through the mount. It is read back after a remount to show it reached the medium.
    make_file(*folder + "/seed.txt", "provisioned");
    // Asked by its mount point, as an image lying there would be found.
    EXPECT_EQ(value_in(run_tool(tools.diskutil, {"info", *folder}).out, "Part of Whole:"), drive.identifier());
    // disk_holding maps a file inside the mounted folder to the whole disk's device name.
    EXPECT_EQ(disk_holding(*folder + "/seed.txt", tools), drive.device());
    // A folder on no listed disk makes info exit 1.
    EXPECT_EQ(run_tool(tools.diskutil, {"info", dir.path()}).status, 1) << "not on a listed disk";

    // While any partition is mounted, authopen refuses to write the whole disk.
    const Ran refused = run_tool(tools.authopen, {"-w", drive.device()}, "data");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, drive.device() + " has a mounted volume; unmount it first\n");

    // Unmounting clears the mount point and removes the folder.
    const Ran released = run_tool(tools.diskutil, {"unmount", partition});
    EXPECT_EQ(released.status, 0) << released.err;
    EXPECT_EQ(value_in(run_tool(tools.diskutil, {"info", partition}).out, "Mount Point:"), std::nullopt);
    EXPECT_FALSE(fs::exists(*folder));

    // The file is on the medium: mounted again (the whole disk this time), it is there.
    ASSERT_EQ(run_tool(tools.diskutil, {"mountDisk", drive.device()}).status, 0);
    // The remount lands on the same folder path, so *folder still names it.
    EXPECT_EQ(read_file(*folder + "/seed.txt").value_or("missing"), "provisioned");
    // Ejecting unmounts the disk. Afterwards its raw device opens again.
    const Ran ejected = run_tool(tools.diskutil, {"eject", drive.device()});
    EXPECT_EQ(ejected.status, 0) << ejected.err;
    EXPECT_EQ(value_in(run_tool(tools.diskutil, {"info", partition}).out, "Mount Point:"), std::nullopt);
    EXPECT_EQ(run_tool(tools.authopen, {drive.raw_device()}).status, 0) << "free to open once released";
  }
}

TEST_F(LoopDrives, AuthopenWritesAndReadsExactlyTheBytesItIsToldOf) {
  const std::string stick = make_file(dir / "stick.img", std::string(kMiB, '\0'));
  ScopedEnv env("KILNPRESS_TEST_LOOP_DRIVES", stick.c_str());
  Attached drive(stick);
  const std::string disk = drive.device();
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string out;
    std::string err;
    std::string on_stick;  // the stick's first bytes afterwards
  };
  // The cases run in order on one stick, each seeing what the earlier ones left. "short"
  // overwrites "kiln!", then the first 4 bytes of "longer" write "long" over "short", leaving
  // "longt".
  const std::string after = "longt";  // "short", then "long" over it
  // When stdin ends before the count, the bytes that arrived are still written and the exit is 1.
  // Asking to read 1048577 bytes of a 1048576-byte disk prints all it has and then fails. A count
  // of 0, or a count after the disk name, is a usage error.
  const Case cases[] = {
      {"whole image", {"-w", "--expected-bytes", "5", disk}, "kiln!", 0, "", "", "kiln!"},
      {"image ends early", {"-w", "--expected-bytes", "9", disk}, "short", 1, "",
       "wrote 5 of 9 bytes to " + disk + ": the image ended early\n", "short"},
      {"image goes on", {"-w", "--expected-bytes", "4", disk}, "longer", 1, "",
       "the image is longer than 4 bytes; only that much was written to " + disk + "\n", after},
      {"read the size asked", {"--expected-bytes", "4", drive.raw_device()}, "", 0, "long", "", after},
      {"stick ends first", {"--expected-bytes", std::to_string(kMiB + 1), drive.raw_device()}, "", 1,
       after + std::string(kMiB - after.size(), '\0'),
       "read " + std::to_string(kMiB) + " of " + std::to_string(kMiB + 1) + " bytes from " + drive.raw_device() +
           ": the disk ended early\n",
       after},
      {"no count", {"-w", "--expected-bytes", "0", disk}, "data", 1, "",
       "usage: authopen [-w] [--expected-bytes N] /dev/disk{N}[s{K}]\n", after},
      {"count after the name", {"-w", disk, "--expected-bytes", "4"}, "data", 1, "",
       "usage: authopen [-w] [--expected-bytes N] /dev/disk{N}[s{K}]\n", after},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Ran ran = run_tool(tools.authopen, c.args, c.input);
    EXPECT_EQ(ran.status, c.status);
    EXPECT_EQ(ran.err, c.err);
    // EXPECT_TRUE with the size as its message keeps a failure from printing up to 1 MiB of
    // output.
    EXPECT_TRUE(ran.out == c.out) << ran.out.size() << " bytes out";
    EXPECT_EQ(read_file(stick)->substr(0, c.on_stick.size()), c.on_stick);
  }
  // The early-end message is also shown as written, not as a permission problem.
  expect_shown_as_written("wrote 5 of 9 bytes to " + disk + ": the image ended early\n");
}

// One partition, as "disk{N}s{k}", is read and written within its bounds
// only: what proves a config partition empty without reading the whole stick.
TEST_F(LoopDrives, AuthopenReachesOnePartitionWithinItsBounds) {
  // Partition 2 holds sectors 40–47 (4 KiB at 20 KiB).
  std::string image = kiln::testing::gpt_image(
      128, {{34, 5, kiln::testing::kBasicDataGuid, "ONE"}, {40, 8, kiln::testing::kBasicDataGuid, "TWO"}});
  // Partition 2 starts at byte 40 * 512 = 20480 and holds 8 sectors, 4096 bytes. It is filled with
  // 'p' so any read straying outside it shows other bytes.
  image.replace(40 * 512, 4096, std::string(4096, 'p'));
  const std::string stick = make_file(dir / "stick.img", image);
  ScopedEnv env("KILNPRESS_TEST_LOOP_DRIVES", stick.c_str());
  Attached drive(stick);
  // Partition device names are the disk's block and raw names with "s2" appended.
  const std::string partition = drive.device() + "s2";
  const std::string raw_partition = drive.raw_device() + "s2";

  const Ran read = run_tool(tools.authopen, {raw_partition});
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_TRUE(read.out == std::string(4096, 'p')) << read.out.size() << " bytes: the partition and nothing else";

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  } refused[] = {
      {"a write without a count", {"-w", partition}, "a write to " + partition + " must name how many bytes it writes, at most 4096 bytes\n"},
      {"a write past its end", {"-w", "--expected-bytes", "4097", partition}, "a write to " + partition + " must name how many bytes it writes, at most 4096 bytes\n"},
      {"a read past its end", {"--expected-bytes", "4097", raw_partition}, raw_partition + " holds only 4096 bytes\n"},
  };
  // Each case is fed 4097 bytes of 'x'. A write to a partition must give a count of at most its
  // 4096 bytes, and a read asking more than it holds is refused.
  for (const auto& c : refused) {
    const Ran ran = run_tool(tools.authopen, c.args, std::string(4097, 'x'));
    EXPECT_EQ(ran.status, 1) << c.name;
    EXPECT_EQ(ran.err, c.err) << c.name;
  }
  // A write of exactly the partition's 4096 bytes is allowed.
  const Ran wrote = run_tool(tools.authopen, {"-w", "--expected-bytes", "4096", partition}, std::string(4096, 'z'));
  EXPECT_EQ(wrote.status, 0) << wrote.err;
  const std::string after = *read_file(stick);
  EXPECT_TRUE(after.substr(40 * 512, 4096) == std::string(4096, 'z'));
  // Sectors before 40 and from sector 48 (byte 24576) on must be unchanged, so the write stayed
  // inside the partition.
  EXPECT_TRUE(after.substr(0, 40 * 512) == image.substr(0, 40 * 512)) << "nothing before it changed";
  EXPECT_TRUE(after.substr(48 * 512) == image.substr(48 * 512)) << "nothing after it changed";
}

TEST_F(LoopDrives, AuthopenNamesEveryProgramAndLoopDeviceHoldingTheDisk) {
  const std::string stick = make_file(dir / "stick.img", std::string(kMiB, '\0'));
  ScopedEnv env("KILNPRESS_TEST_LOOP_DRIVES", stick.c_str());
  Attached drive(stick);
  // Checks that one set of holders is named alike by authopen's write refusal and by diskutil's
  // forced unmountDisk, and that a raw read is still allowed. users is the exact list text
  // expected.
  const auto refused_with = [&](const std::string& users) {
    const Ran opened = run_tool(tools.authopen, {"-w", drive.device()}, "data");
    EXPECT_EQ(opened.status, 1);
    EXPECT_EQ(opened.err, drive.device() + " is in use by " + users + "; close it first\n");
    EXPECT_EQ(run_tool(tools.authopen, {drive.raw_device()}).status, 0) << "reading it is harmless";
    const Ran released = run_tool(tools.diskutil, {"unmountDisk", "force", drive.device()});
    EXPECT_EQ(released.status, 1);
    EXPECT_EQ(released.err, "Unmount of " + drive.identifier() + " failed: in use by " + users + "\n");
  };
  {
    // Each Holder lives in its own scope, so its child is killed before the next case.
    Holder editor(drive.node(), "disk-editor");
    refused_with("disk-editor (PID " + std::to_string(editor.pid()) + ")");
  }
  {
    // udev's workers are passed over, but not for their name alone.
    Holder impostor(drive.node(), "(udev-worker)");
    refused_with("(udev-worker) (PID " + std::to_string(impostor.pid()) + ")");
  }
  {
    // A loop device set over the disk, then a program reading through it.
    Attached over(drive.node());
    // A loop device over the disk counts as a user and is named by its node.
    refused_with("loop device " + over.node());
    Holder reader(over.node(), "loop-reader");
    // With a program holding that loop device, the program is listed first, joined to the loop
    // device by " and ".
    refused_with("loop-reader (PID " + std::to_string(reader.pid()) + ") and loop device " + over.node());
  }
  // None of the refused writes changed the stick.
  EXPECT_EQ(*read_file(stick), std::string(kMiB, '\0'));
  EXPECT_EQ(run_tool(tools.authopen, {"-w", drive.device()}, "data").status, 0) << "free once they let go";
}

TEST_F(LoopDrives, AFuseFileSystemOnTheDiskIsReleasedBeforeItIsWrittenAndCannotWriteBackAfter) {
  // The whole stick is an 8 MiB FAT volume with no partition table.
  const std::string stick = make_file(dir / "stick.img", fat_volume(dir, 8 * kMiB, "FUSED"));
  ScopedEnv env("KILNPRESS_TEST_LOOP_DRIVES", stick.c_str());
  Attached drive(stick);
  const std::string folder = dir / "mnt";
  fs::create_directory(folder);
  // Mounted by hand, under a name that does not say which disk it serves.
  const Ran mounted = run_tool(kiln::standin::kFusefat, {"-o", "rw+", drive.node(), folder});
  ASSERT_EQ(mounted.status, 0) << mounted.err;
  // Written through the mount, so the FUSE program has data it could later write back to the disk.
  make_file(folder + "/note.txt", "changed while mounted");

  // Its program holds the disk: the mount is the disk's, whatever it is called.
  EXPECT_EQ(value_in(run_tool(tools.diskutil, {"info", folder}).out, "Part of Whole:"), drive.identifier());
  const Ran refused = run_tool(tools.authopen, {"-w", drive.device()}, "data");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, drive.device() + " has a mounted volume; unmount it first\n");

  // A forced unmountDisk ends the FUSE mount, so current_mounts no longer lists dir/mnt.
  const Ran released = run_tool(tools.diskutil, {"unmountDisk", "force", drive.device()});
  EXPECT_EQ(released.status, 0) << released.err;
  const auto mounts = standin::current_mounts();
  EXPECT_FALSE(std::any_of(mounts.begin(), mounts.end(), [&](const auto& m) { return m.mount_point == folder; }))
      << "the FUSE mount is gone";

  // 4 MiB of 'i' then 4 MiB of 'j', 8388608 bytes, the whole stick. Any late write-back of the FAT
  // or note.txt would change bytes the final comparison checks.
  const std::string image = std::string(4 * kMiB, 'i') + std::string(4 * kMiB, 'j');
  const Ran wrote = run_tool(tools.authopen, {"-w", "--expected-bytes", std::to_string(image.size()), drive.device()},
                             image);
  ASSERT_EQ(wrote.status, 0) << wrote.err;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // a late write-back would land by now
  EXPECT_TRUE(*read_file(stick) == image) << "the stick holds the image and nothing else";
}

// A program the test runs between authopen's lookup of the disk and its open.
std::string before_open_hook(const TempDir& dir, const std::string& body) {
  // The hook runs under /bin/sh. The hooks below use its first argument as the loop node.
  const std::string path = make_file(dir / "before-open", "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
  return path;
}

TEST_F(LoopDrives, WhatChangesBetweenTheLookupAndTheOpenIsCaughtAtTheOpen) {
  const std::string stick = make_file(dir / "stick.img", std::string(kMiB, '\0'));
  const std::string other = make_file(dir / "other.img", std::string(kMiB, '\0'));
  // Both files are named, so the medium swapped in by the first hook is also a named stick.
  ScopedEnv env("KILNPRESS_TEST_LOOP_DRIVES", (stick + "," + other).c_str());
  {
    // Another medium in the same slot: the same node, a new diskseq.
    Attached drive(stick);
    // The hook detaches the loop node and attaches other.img to the same node. The name looked up
    // now reaches a different medium, so authopen refuses, and other.img stays all zeros.
    ScopedEnv hook("KILNPRESS_TEST_BEFORE_OPEN",
                   before_open_hook(dir, "losetup -d \"$1\" && losetup \"$1\" " + other + "\n").c_str());
    const Ran opened = run_tool(tools.authopen, {"-w", drive.device()}, "data");
    EXPECT_EQ(opened.status, 1);
    EXPECT_EQ(opened.err,
              drive.device() + " no longer names a disk; it was removed or replaced. Pick the drive again.\n");
    EXPECT_EQ(*read_file(other), std::string(kMiB, '\0'));
  }
  {
    // A program that opens the disk in that moment.
    Attached drive(stick);
    const std::string pid_file = dir / "holder.pid";
    // The hook opens the node on descriptor 3 and starts sleep in the background with it as stdin,
    // keeping the node open. It records sleep's PID in holder.pid.
    ScopedEnv hook("KILNPRESS_TEST_BEFORE_OPEN",
                   before_open_hook(dir, "exec 3<\"$1\"\nsleep 30 <&3 >/dev/null 2>&1 &\necho $! > " + pid_file + "\n")
                       .c_str());
    const Ran opened = run_tool(tools.authopen, {"-w", drive.device()}, "data");
    // The recorded PID is killed so the sleep does not keep the node open for its 30 seconds.
    const std::string pid(trim(read_file(pid_file).value_or("")));
    ::kill(std::stoi(pid), SIGKILL);
    EXPECT_EQ(opened.status, 1);
    // The late holder is reported by its process name, sleep, and the stick is left untouched.
    EXPECT_EQ(opened.err, drive.device() + " is in use by sleep (PID " + pid + "); close it first\n");
    EXPECT_EQ(*read_file(stick), std::string(kMiB, '\0'));
  }
}

TEST_F(LoopDrives, AnOpenDescriptorIsTheDiskOnlyThroughItsOwnNode) {
  const std::string stick = make_file(dir / "stick.img", std::string(kMiB, '\0'));
  const std::string other = make_file(dir / "other.img", std::string(kMiB, '\0'));
  ScopedEnv env("KILNPRESS_TEST_LOOP_DRIVES", (stick + "," + other).c_str());
  Attached drive(stick), second(other);
  const auto disks = standin::listed_disks();
  const auto it = std::find_if(disks.begin(), disks.end(), [&](const auto& d) { return d.device() == drive.device(); });
  ASSERT_NE(it, disks.end());
  struct Case {
    std::string path;
    bool whole;
  };
  // Only a descriptor opened through drive's own node is the whole disk. Another loop node, the
  // backing file with the same bytes, and /dev/null are not.
  const Case cases[] = {{drive.node(), true}, {second.node(), false}, {stick, false}, {"/dev/null", false}};
  for (const auto& c : cases) {
    const int fd = ::open(c.path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << c.path;
    // is_whole_disk judges the open descriptor against the listed entry, not against a path.
    EXPECT_EQ(standin::is_whole_disk(fd, *it), c.whole) << c.path;
    ::close(fd);
  }
}

}  // namespace
}  // namespace kiln
