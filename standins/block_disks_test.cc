#include "standins/block_disks.h"

#include <gtest/gtest.h>

namespace kiln::standin {
namespace {

TEST(ClassifyDisk, TransportDecidesProtocolAndRemovability) {
  struct Case {
    const char* path;
    bool removable_flag;
    const char* mmc_type;
    const char* protocol;
    bool removable;
  };
  const Case cases[] = {
      {"/sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb", false, "", "USB",
       true},
      {"/sys/devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/host7/target7:0:0/7:0:0:0/block/sdc", true, "", "USB",
       true},
      {"/sys/devices/platform/fe340000.mmc/mmc_host/mmc1/mmc1:aaaa/block/mmcblk1", false, "SD", "Secure Digital", true},
      {"/sys/devices/platform/fe330000.mmc/mmc_host/mmc0/mmc0:0001/block/mmcblk0", false, "MMC", "eMMC", false},
      {"/sys/devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1", false, "", "PCI-Express", false},
      {"/sys/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda", false, "", "SATA", false},
      {"/sys/devices/pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block/sdd", true, "", "SATA", true},
      {"/sys/devices/pci0000:00/0000:00:02.0/virtio1/block/vda", false, "", "VirtIO", false},
  };
  for (const auto& c : cases) {
    const auto traits = classify_disk(c.path, c.removable_flag, c.mmc_type);
    EXPECT_EQ(traits.protocol, c.protocol) << c.path;
    EXPECT_EQ(traits.removable, c.removable) << c.path;
    EXPECT_EQ(traits.external, c.removable) << c.path;
  }
}

}  // namespace
}  // namespace kiln::standin
