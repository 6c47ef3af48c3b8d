// Optical media seen in the mount table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <string>
#include <vector>

#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_screen.h"
#include "core/ui/MACIBM_window.h"
#include "test_util.h"

namespace {

// The lines mix optical and other mounts with two malformed lines, one lacking the " - " separator
// and one too short. The expected list keeps the iso9660, udf, loop-image and /dev/sr2 mounts in
// file order and drops the ext4 root, the devtmpfs and both malformed lines. The escape "\040" in
// the mount point must come back as a space: "Disc\0402" becomes "Disc 2".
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
    // Empty mount text gives an empty list rather than failing.
    EXPECT_TRUE(MACIBM_optical_mounts("").empty());
}

// The counters are static because the callbacks are capture-less lambdas that convert to plain
// function pointers, so they cannot capture locals.
TEST(Devices, PollingWithoutChangesReportsNothing) {
    static int arrived = 0, removed = 0;
    MACIBM_device_callbacks cb;
    cb.media_arrived = [](void*, const char*) { ++arrived; };
    cb.media_removed = [](void*) { ++removed; };
    MACIBM_set_device_callbacks(&cb);
    // Nothing changes between these polls, so neither callback may fire.
    for (int i = 0; i < 5; ++i) MACIBM_poll_devices();
    // Unregistering keeps later tests from reaching these lambdas and counters.
    MACIBM_set_device_callbacks(nullptr);
    EXPECT_EQ(arrived, 0);
    EXPECT_EQ(removed, 0);
}

// The events list is at namespace scope for the same reason: the capture-less callbacks below must
// still reach it.
std::vector<std::string> device_events;

// Discs put into and taken out of a listed drive folder by renaming prepared
// folders onto it: the frame's poll reports each change within two frames.
TEST(Devices, ListedDriveFoldersReportDiscsArrivingAndLeaving) {
    kt::temp_dir dir;
    for (const std::string disc : {"disc A", "disc B"}) kt::write_file(dir / (disc + "/label.txt"), disc);
    const std::string drive = dir / "drive";
    // The roots are separated by a colon, and the second names a folder that never exists. That
    // root must produce no events at all.
    setenv("KESTRION_OPTICAL_ROOTS", (drive + ":" + dir / "never there").c_str(), 1);
    MACIBM_device_callbacks cb;
    // Each callback records the event and then forwards it to the program's own handler, so the
    // flags can be checked at the end.
    cb.media_arrived = [](void* ud, const char* point) {
        device_events.push_back(std::string("arrived ") + point);
        MACIBM_media_arrived(ud, point);
    };
    cb.media_removed = [](void* ud) {
        device_events.push_back("removed");
        MACIBM_media_removed(ud);
    };
    MACIBM_set_device_callbacks(&cb);
    MACIBM_screen().screen_mode = 0;
    // The flags are cleared first so the final checks see only this test's changes.
    MACIBM_media_arrived_flag = MACIBM_media_removed_flag = 0;
    device_events.clear();
    // This first pump records the empty drive as the baseline, so the "nothing changed" step
    // expects no event.
    MACIBM_pump_once();  // the first look
    struct step {
        const char* what;
        std::vector<std::pair<std::string, std::string>> renames;
        std::vector<std::string> events;
    } steps[] = {
        {"nothing changed", {}, {}},
        {"disc A inserted", {{"disc A", "drive"}}, {"arrived " + drive + "/"}},
        {"disc A stays", {}, {}},
        {"disc A taken out", {{"drive", "disc A"}}, {"removed"}},
        {"drive stays empty", {}, {}},
        {"disc B inserted", {{"disc B", "drive"}}, {"arrived " + drive + "/"}},
        {"B swapped for A between frames", {{"drive", "disc B"}, {"disc A", "drive"}}, {"arrived " + drive + "/"}},
        {"disc A taken out again", {{"drive", "disc A"}}, {"removed"}},
    };
    for (const step& s : steps) {
        // Each rename moves a prepared disc folder onto the drive path, or moves it back out. A
        // failed rename stops the test.
        for (const auto& [from, to] : s.renames) ASSERT_EQ(std::rename((dir / from).c_str(), (dir / to).c_str()), 0) << s.what;
        device_events.clear();
        // The loop pumps at most two frames and stops at the first event. The extra pump after it
        // proves no duplicate event follows.
        for (int frame = 0; frame < 2 && device_events.empty(); ++frame) MACIBM_pump_once();
        MACIBM_pump_once();  // and nothing more a frame later
        EXPECT_EQ(device_events, s.events) << s.what;
    }
    // Three arrivals and two removals happened, yet each flag is 1, so the handlers set the flags
    // rather than counting events. Even the swap between frames gave one arrival and no removal.
    EXPECT_EQ(MACIBM_media_arrived_flag, 1);
    EXPECT_EQ(MACIBM_media_removed_flag, 1);
    MACIBM_set_device_callbacks(nullptr);
    // The environment variable is removed so later device tests see no listed drive folders.
    unsetenv("KESTRION_OPTICAL_ROOTS");
    MACIBM_media_arrived_flag = MACIBM_media_removed_flag = 0;
}

}  // namespace
