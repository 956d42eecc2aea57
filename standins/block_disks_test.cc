/*
 * Checks classify_disk against a table of device-tree paths shaped as the kernel makes them, and
 * listed_disks against a fake sysfs in a temporary folder. SysfsFixture writes each disk's
 * attribute files under devices/<path> and links block/<name> to that folder, so listed_disks
 * resolves the link and classifies the disk by its path as on a real system. The second test
 * expects the disks in diskseq order and a disk of size 0 left out.
 */
#include "standins/block_disks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "tests/support/temp_dir.h"

namespace kiln::standin {
namespace {

using kiln::testing::TempDir;

TEST(ClassifyDisk, TransportDecidesProtocolAndRemovability) {
  struct Case {
    const char* path;
    bool removable_flag;
    bool rotational;
    const char* mmc_type;
    const char* protocol;
    bool removable;
    bool external;
  };
  const char* usb = "/sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb";
  const Case cases[] = {
      {usb, false, false, "", "USB", true, true},
      {usb, true, false, "", "USB", true, true},
      // A stick that says it spins still says it is removable.
      {usb, true, true, "", "USB", true, true},
      // A hard disk in a USB case: outside the machine, but no stick.
      {usb, false, true, "", "USB", false, true},
      {"/sys/devices/platform/fe340000.mmc/mmc_host/mmc1/mmc1:aaaa/block/mmcblk1", false, false, "SD",
       "Secure Digital", true, true},
      {"/sys/devices/platform/fe330000.mmc/mmc_host/mmc0/mmc0:0001/block/mmcblk0", false, false, "MMC", "eMMC",
       false, false},
      {"/sys/devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1", false, false, "", "PCI-Express", false,
       false},
      {"/sys/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda", false, true, "", "SATA", false,
       false},
      {"/sys/devices/pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block/sdd", true, false, "", "SATA", true,
       true},
      {"/sys/devices/pci0000:00/0000:00:02.0/virtio1/block/vda", false, false, "", "VirtIO", false, false},
  };
  for (const auto& c : cases) {
    // The trace names the path and flags, so a failing row can be told apart.
    SCOPED_TRACE(std::string(c.path) + (c.removable_flag ? " removable" : "") + (c.rotational ? " rotational" : ""));
    const auto traits = classify_disk(c.path, c.removable_flag, c.rotational, c.mmc_type);
    EXPECT_EQ(traits.protocol, c.protocol);
    EXPECT_EQ(traits.removable, c.removable);
    EXPECT_EQ(traits.external, c.external);
  }
}

// A folder laid out as the kernel lays out /sys: block/<name> links to the
// disk's folder in the device tree, whose path tells the transport.
class SysfsFixture {
 public:
  std::string block() const { return dir_ / "block"; }

  void add(const std::string& device_path, const std::map<std::string, std::string>& files) {
    const std::string folder = "devices/" + device_path;
    // Each value ends in a newline, as sysfs files do; read_sysfs trims it, so "21\n" reads as
    // diskseq 21.
    for (const auto& [name, value] : files) dir_.write(folder + "/" + name, value + "\n");
    std::filesystem::create_directories(block());
    // The relative link ../devices/<path> resolves to a path containing "/usb" or "/mmc" for
    // classify_disk.
    std::filesystem::create_directory_symlink(
        "../" + folder, block() + "/" + std::filesystem::path(device_path).filename().string());
  }

 private:
  TempDir dir_;
};

TEST(ListedDisks, ReadsRemovabilityAndWriteProtectionFromSysfs) {
  SysfsFixture sys;
  const std::string usb = "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/";
  // A USB disk that does not spin is removable though its flag is 0; vendor and model join as
  // "Kingston DataTraveler".
  sys.add(usb + "sdb", {{"diskseq", "21"}, {"size", "60000000"}, {"dev", "8:16"}, {"removable", "0"},
                        {"queue/rotational", "0"}, {"ro", "0"}, {"device/vendor", "Kingston"},
                        {"device/model", "DataTraveler"}});
  // Spinning on USB with the flag 0: external but not removable, and with no vendor file the name
  // is the model alone.
  sys.add(usb + "sdc", {{"diskseq", "22"}, {"size", "1953525168"}, {"dev", "8:32"}, {"removable", "0"},
                        {"queue/rotational", "1"}, {"ro", "0"}, {"device/model", "Expansion HDD"}});
  // Spins but flags removable, so removable; ro 1 makes it read-only.
  sys.add(usb + "sdd", {{"diskseq", "23"}, {"size", "30000000"}, {"dev", "8:48"}, {"removable", "1"},
                        {"queue/rotational", "1"}, {"ro", "1"}, {"device/model", "SD Reader"}});
  // An SD card named by device/name, having no model; diskseq 20 puts it first.
  sys.add("platform/fe340000.mmc/mmc_host/mmc1/mmc1:aaaa/block/mmcblk1",
          {{"diskseq", "20"}, {"size", "62333952"}, {"dev", "179:0"}, {"removable", "0"}, {"queue/rotational", "0"},
           {"ro", "1"}, {"device/type", "SD"}, {"device/name", "SN64G"}});
  // No medium in the reader: not shown.
  sys.add(usb + "sde", {{"diskseq", "24"}, {"size", "0"}, {"dev", "8:64"}, {"removable", "1"}, {"device/model", "CF"}});

  struct Expected {
    const char* kernel_name;
    std::uint64_t seq;
    const char* protocol;
    const char* media_name;
    bool removable;
    bool read_only;
  };
  const Expected expected[] = {
      {"mmcblk1", 20, "Secure Digital", "SN64G", true, true},
      {"sdb", 21, "USB", "Kingston DataTraveler", true, false},
      {"sdc", 22, "USB", "Expansion HDD", false, false},
      {"sdd", 23, "USB", "SD Reader", true, true},
  };
  const auto disks = listed_disks(sys.block());
  // Four of the five entries: sde's size of 0 keeps it out.
  ASSERT_EQ(disks.size(), std::size(expected));
  for (std::size_t i = 0; i < disks.size(); ++i) {
    SCOPED_TRACE(expected[i].kernel_name);
    EXPECT_EQ(disks[i].kernel_name, expected[i].kernel_name);
    EXPECT_EQ(disks[i].seq, expected[i].seq);
    EXPECT_EQ(disks[i].protocol, expected[i].protocol);
    EXPECT_EQ(disks[i].media_name, expected[i].media_name);
    EXPECT_EQ(disks[i].removable, expected[i].removable);
    // USB disks are always external, and the SD card is by its type.
    EXPECT_TRUE(disks[i].external);
    EXPECT_EQ(disks[i].read_only, expected[i].read_only);
  }
}

}  // namespace
}  // namespace kiln::standin
