// The add/remove scenery wizard of the real program driven by a "--ui_script" over an
// installation written by the generator without one region's scenery: the map is
// clicked and swept by a hand-written recording, the chosen scenery is installed and
// removed, and the finished page leads on to the update; in upgrade mode the program
// goes straight into the update; a very large selection is put to the user first.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>

#include "e2e_fixture.h"

namespace {

using e2e::joined;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream ss(text);
    for (std::string l; std::getline(ss, l);) out.push_back(l);
    return out;
}

// The region names logged under the last occurrence of the header: the "SCN" lines
// that follow it, each a tab and a name.
std::vector<std::string> regions_listed_after(const std::string& log, const std::string& header) {
    const size_t at = log.rfind("SCN: " + header + "\n");
    if (at == std::string::npos) return {"(no \"" + header + "\")"};
    std::vector<std::string> names;
    const std::vector<std::string> lines = lines_of(log.substr(at));
    for (size_t i = 1; i < lines.size(); ++i) {
        const size_t tab = lines[i].find("SCN: \t");
        if (tab == std::string::npos) break;
        names.push_back(lines[i].substr(tab + 6));
    }
    return names;
}

// The text of the "Found ..." block: its continuation lines, each a tab and cell pairs.
std::string found_cells_text(const std::string& log) {
    const std::string header = "SCN: Found some or all of the DSFs in the following 10x10 regions:\n";
    const size_t at = log.rfind(header);
    if (at == std::string::npos) return "";
    std::string cells;
    const std::vector<std::string> lines = lines_of(log.substr(at + header.size()));
    for (const std::string& l : lines) {
        const size_t tab = l.find("SCN: \t");
        if (tab == std::string::npos) break;
        cells += l.substr(tab + 6);
    }
    return cells;
}

// "Southwestern Asia": the cells x 24-27, y 8-12 and (28, 11).
bool in_southwestern_asia(int x, int y) { return (x >= 24 && x <= 27 && y >= 8 && y <= 12) || (x == 28 && y == 11); }

std::string cell_pair(int x, int y) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "(%02d, %02d)", x, y);
    return buf;
}

// Where the recordings take the map to be in the program's window; "" when a picture
// of the window shows its background exactly there, else what differs.
std::string map_misplaced(const std::string& png) {
    const kt::run_result r = kt::run_program({e2e::find_program("convert"), png, "-depth", "8", "ppm:-"});
    std::vector<unsigned char> rgb;
    int w = 0, h = 0;
    if (r.exit_code != 0 || !e2e::parse_ppm(r.out, rgb, w, h)) return "no picture " + png;
    auto background = [&](int x, int y) {
        const unsigned char* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
        return p[0] == 26 && p[1] == 38 && p[2] == 51;
    };
    // Each edge of the 540x210 map at (240, 190), and the pixel just outside it.
    const struct {
        int x, y;
        bool inside;
    } probes[] = {{240, 300, true}, {239, 300, false}, {779, 300, true}, {780, 300, false},
                  {300, 190, true}, {300, 189, false}, {300, 399, true}, {300, 400, false}};
    std::string out;
    for (const auto& q : probes)
        if (q.x >= w || q.y >= h || background(q.x, q.y) != q.inside)
            out += "(" + std::to_string(q.x) + ", " + std::to_string(q.y) + ") " + (q.inside ? "not " : "") +
                   "the map's background\n";
    return out;
}

const char* const script_head = "I\n1000\nCLI_SCRIPT\n";

// Select Scenery, a click on "Southwestern Asia" and a sweep over the lone cell's
// "Eastern United States", then the run to the finished page and on to the update.
const char* const change_script = R"(test "scenery change"
wait text "Welcome to the Kestrion 11 Installer/Updater." 60
expect text "adding and removing scenery"
wait 1
press return
wait text "Select Scenery" 180
wait 1
screenshot scenery_map_before
replay scenery_select.ixn
wait 1
screenshot scenery_map_after
press return
wait text "Scenery has been added/removed to match your choices on the map." 300
wait 1
screenshot scenery_finished
click "Check for Updates"
wait text "Kestrion 11 Web Updater" 60
end
quit
)";

// Upgrade mode: the map left as the scan found it.
const char* const upgrade_script = R"(test "scenery upgrade"
wait text "upgrading your Kestrion 11 demo to a full installation" 60
wait 1
press return
wait text "Select Scenery" 180
wait 1
press return
wait text "Kestrion 11 Web Updater" 300
expect text "Finished Adding/Removing Scenery" hidden
end
quit
)";

// The lone cell's region added to a product that declares a very large download
// for it: the question, "Change Scenery", Next again and "Continue Install".
const char* const long_script = R"(test "long installation"
wait text "Welcome to the Kestrion 11 Installer/Updater." 60
wait 1
press return
wait text "Select Scenery" 180
wait 1
replay scenery_add_lone.ixn
wait 1
press return
wait text "LONG INSTALLATION TIME EXPECTED" 30
wait 1
screenshot scenery_long_alert
click "Change Scenery"
wait 1
expect text "LONG INSTALLATION TIME EXPECTED" hidden
expect text "Select Scenery"
press return
wait text "LONG INSTALLATION TIME EXPECTED" 30
wait 1
click "Continue Install"
wait text "New scenery has been installed to match your choices on the map." 300
wait 1
screenshot scenery_long_finished
end
quit
)";

using e2e::data_folder;

// The program's window at its own size; the recordings' pixels hold only there.
const int window_width = 800, window_height = 600;

class E2eScenery : public e2e::product_test {
protected:
    // At least 96 base files: scenery in all eight of the generator's cells, so that
    // the installation without the lone cell preselects four regions.
    explicit E2eScenery(uint64_t declared_kb = 0) : e2e::product_test(31, 120, 1u << 20) {
        options.declared_download_kb = declared_kb;
    }
    void SetUp() override {
        e2e::product_test::SetUp();
        if (IsSkipped()) return;
        without.cells = kt::gen_scenery_cells(site->product.first, false);
        kt::gen_write_install(site->product, site->product.first, without, dest);
        ASSERT_EQ(joined(e2e::installation_differences(site->product.first, without, dest, {})), "");
        for (const char* ixn : {"scenery_select.ixn", "scenery_add_lone.ixn"})
            std::filesystem::copy_file(data_folder + ixn, work / ixn);
    }

    std::unique_ptr<e2e::installer_run> start(const std::string& mode, const std::string& script) {
        kt::write_file(work / "scenery.txt", script_head + script);
        auto run = std::make_unique<e2e::installer_run>(
            *home, display->name(),
            std::vector<std::string>{"--ui_script=scenery.txt", mode + dest, "--lookup_host=" + site->lookup_host()},
            work.path());
        EXPECT_TRUE(run->wait_window()) << run->log() << run->err();
        int w = 0, h = 0;
        EXPECT_TRUE(run->window_size(w, h));
        EXPECT_EQ(w, window_width);
        EXPECT_EQ(h, window_height);
        return run;
    }

    // Ends the run; every check of the script passed.
    void finish(e2e::installer_run& run) { e2e::expect_script_passed(run); }

    // A picture the script took, copied beside the other end-to-end pictures.
    bool keep_picture(const std::string& name) { return e2e::keep_picture(work.path(), name); }

    std::string shot(const std::string& name) const {
        return std::string(KESTRION_BINARY_DIR) + "/e2e_shots/" + name + ".png";
    }

    kt::gen_scope without;  // every part of the product, the lone cell's scenery left out
    kt::temp_dir work;      // the program's working folder: script, recordings, pictures
};

TEST_F(E2eScenery, AClickAndASweepOnTheMapRemoveOneRegionAndInstallAnother) {
    const kt::gen_product& p = site->product;
    auto run = start("SCN", change_script);
    finish(*run);
    const std::string log = run->log();
    EXPECT_EQ(run->log_count("First wizard: add_remove_scenery_wizard ('" + dest + "', upgrade 0;"), 1) << log;

    // The map started from the installed scenery: the cells its DSFs are named for
    // in the scenery folders the scan looks at (the demo areas are not among them),
    // in column order, and the four regions that cover them.
    std::set<std::pair<int, int>> dsf_cells;
    for (const kt::gen_file& f : p.first.files)
        if (f.cur().tiles() && without.wanted(f.cur()) && f.path.find("/Earth nav data/") != std::string::npos &&
            f.path.rfind("Global Scenery/Kestrion 11 Demo Areas/", 0) != 0)
            dsf_cells.emplace(f.cur().x0, f.cur().y0);  // the cell its name gives
    std::string expected_cells;
    for (auto [x, y] : dsf_cells) expected_cells += cell_pair(x, y) + "  ";
    EXPECT_EQ(found_cells_text(log), expected_cells) << log;
    EXPECT_EQ(dsf_cells.count(kt::gen_lone_cell), 0u);
    EXPECT_EQ(regions_listed_after(log, "Mapped those DSFs to the following regions:"),
              (std::vector<std::string>{"Western United States", "Scandinavia", "Southwestern Asia",
                                        "Australia & New Zealand"}))
        << log;
    // The click took "Southwestern Asia" off, the sweep put "Eastern United States" on.
    EXPECT_EQ(regions_listed_after(log, "Scenery selection complete! User settled on the following regions:"),
              (std::vector<std::string>{"Eastern United States", "Western United States", "Scandinavia",
                                        "Australia & New Zealand"}))
        << log;

    // The installation: the lone cell's files as the product holds them, the files of
    // "Southwestern Asia" gone, everything else as it was.
    kt::gen_scope now;
    std::vector<std::string> removed;
    for (auto [x, y] : kt::gen_scenery_cells(p.first, true))
        if (!in_southwestern_asia(x, y)) now.cells.emplace_back(x, y);
    int lone = 0;
    for (const kt::gen_file& f : p.first.files) {
        const kt::gen_version& c = f.cur();
        if (!c.tiles() || !without.wanted(c) || now.wanted(c)) {
            lone += c.tiles() && !without.wanted(c) && now.wanted(c);
            continue;
        }
        removed.push_back(f.path);
    }
    EXPECT_GT(lone, 0);
    EXPECT_FALSE(removed.empty());
    EXPECT_EQ(joined(e2e::installation_differences(p.first, now, dest, removed)), "");

    ASSERT_TRUE(keep_picture("scenery_map_before"));
    EXPECT_EQ(map_misplaced(shot("scenery_map_before")), "");
    EXPECT_TRUE(keep_picture("scenery_map_after"));
    EXPECT_TRUE(keep_picture("scenery_finished"));
}

TEST_F(E2eScenery, UpgradeModeGoesOnIntoTheUpdateWithoutTheFinishedPage) {
    auto run = start("UPG", upgrade_script);
    finish(*run);
    const std::string log = run->log();
    EXPECT_EQ(run->log_count("\" to \"Select New Scenery\"\n"), 1) << log;
    EXPECT_EQ(run->log_count("\" to \"Upgrade Demo\"\n"), 0) << log;
    // From the install run straight to the update wizard's welcome step.
    EXPECT_EQ(run->log_count("Advancing from wizard step \"Install\" to \"Welcome\"\n"), 1) << log;
    EXPECT_EQ(run->log_count("First wizard: add_remove_scenery_wizard ('" + dest + "', upgrade 1;"), 1) << log;
    // Nothing was chosen: the installation is as it was.
    EXPECT_EQ(joined(e2e::installation_differences(site->product.first, without, dest, {})), "");
}

// Just below the limit the same selection goes on without a question.
const char* const below_limit_script = R"(test "below the limit"
wait text "Welcome to the Kestrion 11 Installer/Updater." 60
wait 1
press return
wait text "Select Scenery" 180
wait 1
replay scenery_add_lone.ixn
wait 1
press return
wait text "New scenery has been installed to match your choices on the map." 300
end
quit
)";

const uint64_t limit_kb = 31457280;  // 30 GiB

class E2eSceneryLong : public E2eScenery, public testing::WithParamInterface<uint64_t> {
protected:
    E2eSceneryLong() : E2eScenery(GetParam()) {}
};

TEST_P(E2eSceneryLong, OnlyAVeryLargeSelectionIsPutToTheUserFirst) {
    const bool asked = GetParam() >= limit_kb;
    auto run = start("SCN", asked ? long_script : below_limit_script);
    finish(*run);
    const std::string out = run->out();
    const std::string log = run->log();
    EXPECT_EQ(run->log_count("DLG: \tLONG INSTALLATION TIME EXPECTED\n"), asked ? 2 : 0) << log;
    if (asked) {
        EXPECT_NE(out.find("expect text Select Scenery\nTest succeeded"), std::string::npos) << out;
        EXPECT_EQ(run->log_count("DLG: \tYou have selected a very large amount of scenery to install.\n\nThis will "
                                 "take approximately "),
                  2)
            << log;
        EXPECT_TRUE(keep_picture("scenery_long_alert"));
        EXPECT_TRUE(keep_picture("scenery_long_finished"));
    }
    // The lone cell's files are in place, nothing else changed.
    kt::gen_scope all;
    all.cells = kt::gen_scenery_cells(site->product.first, true);
    EXPECT_EQ(joined(e2e::installation_differences(site->product.first, all, dest, {})), "");
}

INSTANTIATE_TEST_SUITE_P(AtAndBelowTheLimit, E2eSceneryLong, testing::Values(limit_kb - 1, limit_kb));

}  // namespace
