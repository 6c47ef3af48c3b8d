// The keys of the real program, typed as a user types them (real X key events
// through xdotool) on the purchase road: the main menu, the settings popup, the
// install location, the agreement and the world map, and an alert. Return goes
// on where the page's Next is enabled and Escape goes back where Back is; Tab and
// shift+Tab take the keyboard focus round the page's text fields, whose focus ring
// shows; in a field Return and Escape end the edit; the popup closes on Return
// (its Done) and an alert is answered by Return or Escape. Keys that a page gives
// no meaning change nothing, which the next key that does something shows: X
// delivers the keys and clicks of one client to the program in the order sent.
// Pages are reached with clicks found in pictures of the window or, between keys
// whose effect was seen, through the harness console.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "loopback_connect.h"

namespace {

std::string entered(const std::string& from, const std::string& to) {
    return "Advancing from wizard step \"" + from + "\" to \"" + to + "\"\n";
}

// The console client: one command at a time, its output read up to the echo of a
// marker typed once the command has started.
class console : public kt::text_client {
public:
    using kt::text_client::text_client;
    std::string run(const std::string& line) {
        send(line + "\r");
        std::string words = line;  // as the harness echoes it: the quotes gone
        words.erase(std::remove(words.begin(), words.end(), '"'), words.end());
        read_through("Executing:     " + words + "\r\n");
        send("echo -\r");
        std::string out = read_through("Executing:     echo -\r\n-\r\n");
        return out;
    }
};

// The menu's choice buttons, top first: blue bands in the page's body column (right
// of the step list) as wide as a choice button and as high as a line of text.
std::vector<e2e::box> choice_buttons(const std::vector<unsigned char>& rgb, int w, int h) {
    std::vector<e2e::box> out;
    for (const e2e::box& b : e2e::find_wide_bands(rgb, w, h, w * 3 / 10 - 10, w, 150)) {
        const unsigned char* p =
            &rgb[(static_cast<size_t>(b.y + 1) * static_cast<size_t>(w) + static_cast<size_t>(b.x + 2)) * 3];
        if (b.h >= 12 && b.w >= 200 && b.w <= w / 2 && b.y > h / 6 && p[2] > 180 && p[2] > p[0] + 100) out.push_back(b);
    }
    return out;
}

// The share of pixels (0 to 1) whose colours differ by more than a little, from
// row `first_row` down (the rows above it may hold a help tip).
double differing_share(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, int w, int first_row) {
    const size_t from = static_cast<size_t>(first_row) * static_cast<size_t>(w) * 3;
    if (a.size() != b.size() || a.size() <= from) return 1.0;
    size_t differ = 0;
    for (size_t i = from; i + 2 < a.size(); i += 3)
        if (std::abs(a[i] - b[i]) + std::abs(a[i + 1] - b[i + 1]) + std::abs(a[i + 2] - b[i + 2]) > 24) ++differ;
    return static_cast<double>(differ) / static_cast<double>((a.size() - from) / 3);
}

// Waits until the window's page shows as it did (a popup faded out and gone).
bool wait_for_picture(const e2e::installer_run& run, const std::vector<unsigned char>& wanted) {
    for (int attempt = 0; attempt < 100 && run.running(); ++attempt) {
        std::vector<unsigned char> rgb;
        int w = 0, h = 0;
        if (run.grab(rgb, w, h) && differing_share(rgb, wanted, w, h / 6) < 0.0005) return true;
        usleep(100000);
    }
    return false;
}

// Waits until most of the window differs from the picture (an alert covers the page).
bool wait_for_change(const e2e::installer_run& run, const std::vector<unsigned char>& before) {
    for (int attempt = 0; attempt < 100 && run.running(); ++attempt) {
        std::vector<unsigned char> rgb;
        int w = 0, h = 0;
        if (run.grab(rgb, w, h) && differing_share(rgb, before, w, 0) > 0.3) return true;
        usleep(100000);
    }
    return false;
}

// Pixels of the window's picture that are clearly blue (the focus ring's colour)
// within the band of `margin` pixels around the box.
int blue_around(const e2e::installer_run& run, const e2e::box& b, int margin) {
    std::vector<unsigned char> rgb;
    int w = 0, h = 0;
    if (!run.grab(rgb, w, h)) return -1;
    int n = 0;
    for (int y = std::max(0, b.y - margin); y < std::min(h, b.y + b.h + margin); ++y)
        for (int x = std::max(0, b.x - margin); x < std::min(w, b.x + b.w + margin); ++x) {
            if (x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h) continue;
            const unsigned char* p = &rgb[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3];
            if (p[2] > 150 && p[2] > p[0] + 60) ++n;
        }
    return n;
}

// The name field on the location page: the widest light band in the body column.
bool find_name_field(const e2e::installer_run& run, e2e::box& field) {
    for (int attempt = 0; attempt < 50 && run.running(); ++attempt) {
        std::vector<unsigned char> rgb;
        int w = 0, h = 0;
        if (!run.grab(rgb, w, h)) return false;
        for (const e2e::box& b : e2e::find_wide_bands(rgb, w, h, w * 3 / 10, w, 200)) {
            const unsigned char* p =
                &rgb[(static_cast<size_t>(b.cy()) * static_cast<size_t>(w) + static_cast<size_t>(b.cx())) * 3];
            if (p[0] > 200 && p[1] > 200 && p[2] > 200 && b.h >= 12 && b.h <= 40) {
                field = b;
                return true;
            }
        }
        usleep(200000);
    }
    return false;
}

class E2eKeys : public e2e::product_test {
protected:
    E2eKeys() : e2e::product_test(44, 20, 1u << 18) {}
};

TEST_F(E2eKeys, EveryPageTakesTheKeysItsButtonsAndFieldsGiveMeaning) {
    e2e::installer_run run(*home, display->name(),
                           {"--testing", "--telnet_port=0", "--lookup_host=" + site->lookup_host(),
                            "--analytics_host=" + kt::http_test_server::closed_host()},
                           home->path());
    ASSERT_TRUE(run.wait_window()) << run.log() << run.err();
    const std::string menu = "Main Menu - No Existing Installation";
    ASSERT_TRUE(run.wait_log("opening wizard step \"" + menu + "\"\n")) << run.log();
    const int port = e2e::console_port(run);
    ASSERT_NE(port, 0) << run.log();
    console c(port);
    ASSERT_TRUE(c.connected);

    // The menu as it first shows, and its two choices.
    std::vector<unsigned char> menu_picture;
    std::vector<e2e::box> choices;
    int w = 0, h = 0;
    for (int attempt = 0; attempt < 50 && choices.size() != 2; ++attempt) {
        if (attempt) usleep(200000);  // the page is drawn a frame after it is entered
        ASSERT_TRUE(run.grab(menu_picture, w, h));
        choices = choice_buttons(menu_picture, w, h);
    }
    ASSERT_EQ(choices.size(), 2u);
    run.screenshot("keys_menu");

    // The settings popup: Tab reaches its proxy field, Escape ends the edit, Return is
    // its Done. Had the popup kept the keys once gone, the blank typed on the menu
    // below would be a proxy host, and the servers would not be reached.
    c.run("click \"Open the installer options\"");
    c.run("wait ui \"INSTALLER SETTINGS\" 10");
    ASSERT_TRUE(run.key("Tab"));
    run.screenshot("keys_settings_field");
    ASSERT_TRUE(run.key("Escape"));
    ASSERT_TRUE(run.key("Return"));
    ASSERT_TRUE(wait_for_picture(run, menu_picture)) << "the popup closed on Return";

    // The menu: Next and Back are off, so Return, Escape, Tab and the rest do nothing;
    // the purchase choice, clicked after them, is the one move.
    for (const char* k : {"Return", "Escape", "Tab", "shift+Tab", "space", "Down", "Up", "Right", "Left"})
        ASSERT_TRUE(run.key(k)) << k;
    ASSERT_TRUE(run.click(choices[1].cx(), choices[1].cy()));
    ASSERT_TRUE(run.wait_log(entered("Check Servers", "Pick Destination"))) << run.log();
    EXPECT_EQ(run.log_count("Advancing from wizard step"), 2) << run.log();

    // The location page: its one text field takes the focus on Tab and again on
    // shift+Tab, and its ring shows; Escape ends the edit, so what is typed next goes
    // nowhere; Return in the field ends the edit too, and the next Return is Next.
    const std::string name = dest.substr(0, dest.size() - 1);  // ".../Kestrion 11"
    e2e::box field;
    ASSERT_TRUE(find_name_field(run, field));
    run.screenshot("keys_location_no_focus");
    const int ring_before = blue_around(run, field, 4);
    ASSERT_TRUE(run.key("Tab"));
    ASSERT_TRUE(run.key("x"));
    ASSERT_TRUE(run.wait_log("Set installation destination to " + name + "x/\n")) << run.log();
    run.screenshot("keys_location_focus");
    EXPECT_GT(blue_around(run, field, 4), ring_before + 40) << "the focus ring shows round the field";
    ASSERT_TRUE(run.key("Escape"));
    ASSERT_TRUE(run.key("z"));
    ASSERT_TRUE(run.key("shift+Tab"));
    ASSERT_TRUE(run.key("y"));
    ASSERT_TRUE(run.wait_log("Set installation destination to " + name + "xy/\n")) << run.log();
    EXPECT_EQ(run.log_count(name + "xz/"), 0) << "typed after Escape, the z went to no field";
    ASSERT_TRUE(run.key("Return"));
    ASSERT_TRUE(run.key("v"));
    ASSERT_TRUE(run.key("Tab"));
    ASSERT_TRUE(run.key("w"));
    ASSERT_TRUE(run.wait_log("Set installation destination to " + name + "xyw/\n")) << run.log();
    EXPECT_EQ(run.log_count(name + "xyv/"), 0) << "after Return the field had no focus";
    run.screenshot("keys_location_typed");
    ASSERT_TRUE(run.key("Return"));
    ASSERT_TRUE(run.key("Return"));
    ASSERT_TRUE(run.wait_log(entered("Pick Destination", "License"))) << run.log();

    // The agreement: Next is off until the box is ticked, Back is on.
    ASSERT_TRUE(run.key("Return"));
    ASSERT_TRUE(run.key("Escape"));
    ASSERT_TRUE(run.wait_log(entered("License", "Pick Destination"))) << run.log();
    ASSERT_TRUE(run.key("Return"));
    ASSERT_TRUE(run.wait_log(entered("Pick Destination", "License"), 2)) << run.log();
    EXPECT_EQ(run.log_count(entered("License", "Pick Destination")), 1) << "Return on the agreement did not go on";
    c.run("check \"I agree to the terms of the EULA\"");
    run.screenshot("keys_agreement");
    ASSERT_TRUE(run.key("Return"));
    ASSERT_TRUE(run.wait_log(entered("License", "Select Scenery"))) << run.log();

    // The map: Escape goes back and Return comes again.
    ASSERT_TRUE(run.key("Tab"));
    ASSERT_TRUE(run.key("Escape"));
    ASSERT_TRUE(run.wait_log(entered("Select Scenery", "License"))) << run.log();
    ASSERT_TRUE(run.key("Return"));
    ASSERT_TRUE(run.wait_log(entered("License", "Select Scenery"), 2)) << run.log();
    run.screenshot("keys_map");

    // An alert (a failed check of a run that is not automated) is answered by Return,
    // and the next one by Escape; the console goes on once each is answered. While
    // the alert shows, the harness waits with it: the alert is seen in the picture.
    for (const char* k : {"Return", "Escape"}) {
        std::vector<unsigned char> page;
        ASSERT_TRUE(run.grab(page, w, h));
        c.send(std::string("expect text \"Nothing shows this ") + k + "\"\r");
        ASSERT_TRUE(wait_for_change(run, page)) << "no alert came";
        run.screenshot(std::string("keys_alert_") + k);
        ASSERT_TRUE(run.key(k));
        ASSERT_TRUE(run.wait_log("| Expected \"Nothing shows this " + std::string(k) + "\" visible")) << run.log();
    }
    EXPECT_NE(c.run("echo answered").find("answered"), std::string::npos);
    EXPECT_TRUE(run.running());

    // Alt+F4, the quit key, ends the installer.
    ASSERT_TRUE(run.key("alt+F4"));
    EXPECT_EQ(run.wait_exit(), 1) << "two checks failed" << run.log();
}

}  // namespace
