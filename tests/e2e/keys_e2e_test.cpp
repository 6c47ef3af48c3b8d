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

// A picture of the window: rows of RGB bytes, w by h.
struct picture {
    std::vector<unsigned char> rgb;
    int w = 0, h = 0;
    const unsigned char* at(int x, int y) const {
        return &rgb[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3];
    }
};

// Takes pictures until one passes the test (the program draws a page or a change a
// frame later); false when none does within the bound or the program ended.
template <typename test>
bool wait_for_picture(const e2e::installer_run& run, picture& p, test passes) {
    for (int attempt = 0; attempt < 100 && run.running(); ++attempt) {
        if (attempt) usleep(100000);
        if (run.grab(p.rgb, p.w, p.h) && passes(p)) return true;
    }
    return false;
}

// As wait_for_picture, for a picture that two grabs in a row show unchanged: the
// frames that bring a new page in can still hold part of the last page's layout.
template <typename test>
bool wait_for_settled_picture(const e2e::installer_run& run, picture& p, test passes) {
    picture last;
    return wait_for_picture(run, p, [&](const picture& now) {
        const bool settled = now.w == last.w && now.h == last.h && now.rgb == last.rgb;
        last = now;
        return settled && passes(now);
    });
}

// The menu's choice buttons, top first: blue bands in the page's body column (right
// of the step list) as wide as a choice button and as high as a line of text.
std::vector<e2e::box> choice_buttons(const picture& p) {
    std::vector<e2e::box> out;
    for (const e2e::box& b : e2e::find_wide_bands(p.rgb, p.w, p.h, p.w * 3 / 10 - 10, p.w, 150)) {
        const unsigned char* c = p.at(b.x + 2, b.y + 1);
        if (b.h >= 12 && b.w >= 200 && b.w <= p.w / 2 && b.y > p.h / 6 && c[2] > 180 && c[2] > c[0] + 100)
            out.push_back(b);
    }
    return out;
}

// The name field on the location page: a light band in the body column as high as
// a line of text.
bool find_name_field(const picture& p, e2e::box& field) {
    for (const e2e::box& b : e2e::find_wide_bands(p.rgb, p.w, p.h, p.w * 3 / 10, p.w, 200)) {
        const unsigned char* c = p.at(b.cx(), b.cy());
        if (c[0] > 200 && c[1] > 200 && c[2] > 200 && b.h >= 12 && b.h <= 40) {
            field = b;
            return true;
        }
    }
    return false;
}

// The share of pixels (0 to 1) whose colours differ by more than a little, from
// row `first_row` down (the rows above it may hold a help tip).
double differing_share(const picture& a, const picture& b, int first_row) {
    const size_t from = static_cast<size_t>(first_row) * static_cast<size_t>(a.w) * 3;
    if (a.rgb.size() != b.rgb.size() || a.rgb.size() <= from) return 1.0;
    size_t differ = 0;
    for (size_t i = from; i + 2 < a.rgb.size(); i += 3)
        if (std::abs(a.rgb[i] - b.rgb[i]) + std::abs(a.rgb[i + 1] - b.rgb[i + 1]) +
                std::abs(a.rgb[i + 2] - b.rgb[i + 2]) >
            24)
            ++differ;
    return static_cast<double>(differ) / static_cast<double>((a.rgb.size() - from) / 3);
}

// Clearly blue pixels (the focus ring's colour) in the band of `margin` pixels
// round the box.
int blue_around(const picture& p, const e2e::box& b, int margin) {
    int n = 0;
    for (int y = std::max(0, b.y - margin); y < std::min(p.h, b.y + b.h + margin); ++y)
        for (int x = std::max(0, b.x - margin); x < std::min(p.w, b.x + b.w + margin); ++x) {
            if (x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h) continue;
            const unsigned char* c = p.at(x, y);
            if (c[2] > 150 && c[2] > c[0] + 60) ++n;
        }
    return n;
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
    picture menu_picture;
    ASSERT_TRUE(wait_for_picture(run, menu_picture, [](const picture& p) { return choice_buttons(p).size() == 2; }));
    const std::vector<e2e::box> choices = choice_buttons(menu_picture);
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
    picture now;
    ASSERT_TRUE(wait_for_picture(run, now, [&](const picture& p) {
        return differing_share(p, menu_picture, p.h / 6) < 0.0005;
    })) << "the popup closed on Return and is gone";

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
    ASSERT_TRUE(wait_for_settled_picture(run, now, [&](const picture& p) { return find_name_field(p, field); }));
    run.screenshot("keys_location_no_focus");
    const int ring_before = blue_around(now, field, 4);
    ASSERT_TRUE(run.key("Tab"));
    ASSERT_TRUE(run.key("x"));
    ASSERT_TRUE(run.wait_log("Set installation destination to " + name + "x/\n")) << run.log();
    run.screenshot("keys_location_focus");
    // The key's log line comes before the frame that draws the ring reaches the screen.
    EXPECT_TRUE(wait_for_picture(run, now, [&](const picture& p) { return blue_around(p, field, 4) > ring_before + 40; }))
        << "the focus ring shows round the field";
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
    // The page is pictured once it has settled, and each alert is seen gone again
    // before the next: the frames after an answer can still show the last alert.
    picture page;
    ASSERT_TRUE(wait_for_settled_picture(run, page, [](const picture&) { return true; }));
    for (const char* k : {"Return", "Escape"}) {
        c.send(std::string("expect text \"Nothing shows this ") + k + "\"\r");
        ASSERT_TRUE(wait_for_picture(run, now, [&](const picture& p) { return differing_share(p, page, 0) > 0.3; }))
            << "no alert came";
        run.screenshot(std::string("keys_alert_") + k);
        ASSERT_TRUE(run.key(k));
        ASSERT_TRUE(run.wait_log("| Expected \"Nothing shows this " + std::string(k) + "\" visible")) << run.log();
        ASSERT_TRUE(wait_for_picture(run, now, [&](const picture& p) { return differing_share(p, page, 0) < 0.1; }))
            << "the alert stayed";
    }
    EXPECT_NE(c.run("echo answered").find("answered"), std::string::npos);
    EXPECT_TRUE(run.running());

    // Alt+F4, the quit key, ends the installer.
    ASSERT_TRUE(run.key("alt+F4"));
    EXPECT_EQ(run.wait_exit(), 1) << "two checks failed" << run.log();
}

}  // namespace
