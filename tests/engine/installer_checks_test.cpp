// The graphics-driver warning and the too-old installer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Installer-f/utils/ins_state.h"
#include "app/Installer-f/utils/ins_utils.h"
#include "core/utils/alert.h"
#include "core/utils/cmd_line.h"

namespace {

// The alert hook installed in SetUp pushes each message box's text here, so a test can count the
// boxes and search their wording.
std::vector<std::string> g_boxes;
// Shell opens (as "open " plus the address) and quits, in the order they happen, so one comparison
// shows the page is opened before the program quits.
std::vector<std::string> g_events;
// What the gl_strings hook hands back to the check; each table row sets all three before calling
// it.
std::string g_vendor, g_renderer, g_version;

struct checks_fixture : ::testing::Test {
    void SetUp() override {
        g_boxes.clear();
        g_events.clear();
        // Each hook set is reset whole before single members are set, so no hook from an earlier
        // test stays active.
        MACIBM_alert_hooks() = alert_hooks{};
        MACIBM_alert_hooks().message_box = [](const std::string&, const std::string& text) { g_boxes.push_back(text); };
        MACIBM_alert_hooks().quit = [] { g_events.push_back("quit"); };
        ins_get_hooks() = ins_hooks{};
        ins_get_hooks().gl_strings = [](std::string& v, std::string& r, std::string& ver) {
            v = g_vendor;
            r = g_renderer;
            ver = g_version;
            return true;
        };
        ins_get_hooks().shell_open = [](const std::string& url) { g_events.push_back("open " + url); };
    }
    // Hooks and command-line options are process-wide, so they are cleared here for the tests that
    // run after this fixture.
    void TearDown() override {
        MACIBM_alert_hooks() = alert_hooks{};
        ins_get_hooks() = ins_hooks{};
        cmd_line_store().options.clear();
    }
};

TEST_F(checks_fixture, GraphicsDriverTable) {
    struct row {
        const char* vendor;
        const char* renderer;
        const char* version;
        bool alert;
    };
    // Only the vendor "Intel" with the 520 or 530 renderer and a four-part build up to 4541
    // alerts. Build 4542, a three-part build, a Mesa version string, a longer vendor name and the
    // 620 renderer each give no box.
    const row rows[] = {
        {"Intel", "Intel(R) HD Graphics 520", "4.4.0 - Build 20.19.15.4531", true},
        {"Intel", "Intel(R) HD Graphics 530", "4.4.0 - Build 20.19.15.4541", true},
        {"Intel", "Intel(R) HD Graphics 520", "4.4.0 - Build 20.19.15.4542", false},
        {"Intel", "Intel(R) HD Graphics 520", "4.4.0 - Build 20.19.15", false},
        {"Intel", "Intel(R) HD Graphics 520", "4.5 Mesa 22.3.6", false},
        {"Intel Open Source Technology Center", "Intel(R) HD Graphics 520", "4.4.0 - Build 20.19.15.4531", false},
        {"Intel", "Intel(R) HD Graphics 620", "4.4.0 - Build 20.19.15.4531", false},
    };
    cmd_line_store().options["--lookup_host"] = "127.0.0.1:8080";
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.vendor) + " / " + r.renderer + " / " + r.version);
        g_boxes.clear();
        g_vendor = r.vendor;
        g_renderer = r.renderer;
        g_version = r.version;
        check_graphics_driver();
        // ASSERT ends the test at the first row with a wrong box count, so g_boxes[0] below is
        // read only when exactly one box exists.
        ASSERT_EQ(g_boxes.size(), r.alert ? 1u : 0u);
        if (r.alert) {
            EXPECT_NE(g_boxes[0].find("known to not work with the Kestrion 11 Installer"), std::string::npos);
            EXPECT_NE(g_boxes[0].find("http://127.0.0.1:8080/_lookup_11_/installer_intel_gpus.html"), std::string::npos);
        }
    }
    // Strings the host cannot give: nothing to check.
    ins_get_hooks().gl_strings = nullptr;
    // With no gl_strings hook the check has no strings to compare and shows nothing.
    check_graphics_driver();
    EXPECT_EQ(g_boxes.size(), 0u);
}

TEST_F(checks_fixture, TooOldInstallerOpensThePageAndQuits) {
    for (bool demo : {false, true}) {
        SCOPED_TRACE(demo);
        g_boxes.clear();
        g_events.clear();
        check_installer_version(demo);
        ASSERT_EQ(g_boxes.size(), 1u);
        // A position of 0 means the message begins with the phrase, which differs between the demo
        // and the full installer.
        EXPECT_EQ(g_boxes[0].find(demo ? "This demo installer is too old" : "This installer is too old"), 0u);
        EXPECT_NE(g_boxes[0].find("[ Download Now ]"), std::string::npos);
        // TearDown left no --lookup_host, so the page address is built on lookup.kestrion.invalid;
        // the page opens once and the quit follows it.
        EXPECT_EQ(g_events, (std::vector<std::string>{
                                "open http://lookup.kestrion.invalid/_lookup_11_/new_full_installer_400.html", "quit"}));
    }
}

}  // namespace
