// Optical media seen in the mount table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ui/MACIBM_window.h"

namespace {

TEST(Devices, OpticalMountsFromMountinfo) {
    const std::string text =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "40 22 11:0 / /media/u/KESTRION_DVD1 ro,nosuid shared:20 - iso9660 /dev/sr0 ro,nojoliet\n"
        "41 22 11:1 / /media/u/Disc\\0402 ro - udf /dev/sr1 ro\n"
        "42 22 7:0 / /mnt/image ro master:3 - iso9660 /dev/loop0 ro\n"
        "43 22 11:2 / /media/odd ro - vfat /dev/sr2 ro\n"
        "44 22 0:5 / /dev rw - devtmpfs udev rw\n"
        "broken line without a separator\n"
        "45 22 0:6 / /short - ext4\n";
    EXPECT_EQ(MACIBM_optical_mounts(text), (std::vector<std::string>{"/media/u/KESTRION_DVD1", "/media/u/Disc 2",
                                                                     "/mnt/image", "/media/odd"}));
    EXPECT_TRUE(MACIBM_optical_mounts("").empty());
}

TEST(Devices, PollingWithoutChangesReportsNothing) {
    static int arrived = 0, removed = 0;
    MACIBM_device_callbacks cb;
    cb.media_arrived = [](void*, const char*) { ++arrived; };
    cb.media_removed = [](void*) { ++removed; };
    MACIBM_set_device_callbacks(&cb);
    for (int i = 0; i < 5; ++i) MACIBM_poll_devices();
    MACIBM_set_device_callbacks(nullptr);
    EXPECT_EQ(arrived, 0);
    EXPECT_EQ(removed, 0);
}

}  // namespace
