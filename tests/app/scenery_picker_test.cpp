// The world-map picker over the GL fake with map images of the test's own: each
// region a 20 x 20 block on one line, so that every point's answer is known. The
// hit test as a table, clicks and drags through the toolkit's pointer entry points,
// the two buttons, the grid and the install totals after every change, and the
// log the map leaves when it goes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/Installer-f/ins_disk_space_screen.h"
#include "app/Installer-f/ins_scenery_regions.h"
#include "app/Installer-f/ins_tasks/ins_check.h"
#include "app/Installer-f/ins_ui_scenery_picker.h"
#include "app/Installer-f/ins_ui_world_map.h"
#include "app/Installer-f/utils/ins_state.h"
#include "app/Installer-f/utils/ins_text_helpers.h"
#include "app/Installer-f/utils/ins_utils.h"
#include "core/GUI/gui_dispatch.h"
#include "core/GUI/gui_frame.h"
#include "core/utils/log.h"
#include "core/utils/printf_string.h"
#include "test_util.h"
#include "tests/app/app_ui_fixture.h"
#include "tests/app/scenery_blocks.h"

namespace {

using apptest::lines;
using namespace scenerytest;

class ScenerySelection : public apptest::app_ui_fixture {
protected:
    void SetUp() override {
        app_ui_fixture::SetUp();
        saved_state = ins_state();
        saved_folder = install_folder();
        saved_rate = directory_download_rate();
        directory_download_rate() = 0;
        std::memset(ins_state().selected_tiles, 0, sizeof ins_state().selected_tiles);
        add_block_images([this](const std::string& name, std::string png) { add(name, std::move(png)); });
        // One scenery file in a cell of region 0 only, one in a cell of region 9 only.
        set_install_scope(1, 1, 1);
        install_folder() = dir.path() + "/inst/";
        ins_directory& d = ins_get_directory();
        d = ins_directory();
        d.files.push_back(scenery_file("Custom Scenery/a.dat", 1000, 9, 12));
        d.files.push_back(scenery_file("Custom Scenery/b.dat", 300, 17, 15));
        log_init_buffers();
        log_stream().open(dir / "log.txt", std::ios_base::out | std::ios_base::trunc);
    }
    void TearDown() override {
        if (picker) {
            gui_set_root_controller(nullptr, 0);
            delete picker;
        }
        log_flush();
        log_stream().close();
        ins_get_directory() = ins_directory();
        ins_state() = saved_state;
        install_folder() = saved_folder;
        directory_download_rate() = saved_rate;
        app_ui_fixture::TearDown();
    }

    // The screen as the root controller, laid out over the rect.
    void open(gui_rect area = {0, 0, 800, 600}) {
        picker = new ins_ui_scenery_picker("ROOM", "NO ROOM");
        gui_set_root_controller(picker, 2);
        screen_area = area;
        frame();
        map = picker->world_map();
        widget = map->picker();
    }
    void frame() {
        gui_do_frame(screen_area);
        gui_end_frame();
    }
    // Map pixel -> window point, from the widget's bounds.
    float wx(float mx) const {
        return float(int(float(widget->m_bounds.right - widget->m_bounds.left - 540) * 0.5f + float(widget->m_bounds.left))) + mx;
    }
    float wy(float my) const {
        return float(int(float(widget->m_bounds.top - widget->m_bounds.bottom - 210) * 0.5f + float(widget->m_bounds.bottom))) + my;
    }
    static gui_pointer_event at(float x, float y) { return {x, y, 0, 1, 100.0}; }
    void press(float x, float y) { gui_mouse_button(at(x, y), 1); }
    void drag(float x, float y) { gui_mouse_dragged(at(x, y)); }
    void release(float x, float y) { gui_mouse_released(at(x, y)); }
    void click_region(int r) {
        press(wx(block_cx(r)), wy(block_cy));
        release(wx(block_cx(r)), wy(block_cy));
    }
    // The selected regions, ascending.
    std::vector<int> selected() {
        std::vector<int> out;
        for (const auto& [r, on] : map->selection())
            if (on) out.push_back(r);
        return out;
    }
    void select_only(const std::vector<int>& regions) {
        for (int r = 0; r < scenery_region_count; ++r) map->selection()[r] = false;
        for (int r : regions) map->selection()[r] = true;
    }
    // The SCN lines of the log without their time stamps.
    std::vector<std::string> scn_lines() {
        log_flush();
        std::vector<std::string> out;
        std::istringstream in(kt::read_file(dir / "log.txt"));
        std::string line;
        while (std::getline(in, line)) {
            const size_t at = line.find(" D/SCN: ");
            if (at != std::string::npos) out.push_back(line.substr(at + 8));
        }
        return out;
    }

    kt::temp_dir dir;
    installer_state saved_state;
    std::string saved_folder;
    float saved_rate = 0;
    gui_rect screen_area{};
    ins_ui_scenery_picker* picker = nullptr;
    ins_ui_world_map* map = nullptr;
    scenery_picker_widget* widget = nullptr;
};

TEST_F(ScenerySelection, TheScreenStacksTheMapAndItsButtonsAboveTheDiskReport) {
    // A folder whose disk cannot be measured: an empty report, the same on every machine.
    install_folder() = "/no-such-kestrion-folder/deeper/Kestrion/";
    open();
    EXPECT_EQ(picker->m_name, "Scenery picker WC");
    EXPECT_EQ(map->m_name, "World map WC");
    const lines tree = apptest::describe_tree(picker->m_root_widget);
    const lines expected = {
        "packer \"Scenery picker container\"",
        "  [bottom] widget id 1",
        "    row \"Support btn frame\" align 3,1 margins left 0 bottom 8 right 0 top 0",
        "      [w1] text \"\" font 5 align 0 wrapped",
        "  [fill] widget id 0",
        "    packer \"Map scenery picker container\"",
        "      [bottom] row \"All/none btns\" align 1,3 spacing 8",
        "        button button_tertiary.png \"Select All\" font 5, states 5 and 6 \"Select All\" font 3, cells 3, "
        "padding 60x20, focus focus_res_tertiary.png id 0",
        "        button button_tertiary.png \"Select None\" font 5, states 5 and 6 \"Select None\" font 3, cells 3, "
        "padding 60x20, focus focus_res_tertiary.png id 1",
        "      [fill] widget id 0",
    };
    EXPECT_EQ(tree, expected);
    // The map asks for its own size; the layout gives it the space above the buttons.
    EXPECT_EQ(widget->get_min_width(), 540);
    EXPECT_EQ(widget->get_min_height(540), 210);
    EXPECT_GE(widget->m_bounds.right - widget->m_bounds.left, 540);
}

// Points in map pixels (from the map's lower-left corner) and what they hit.
struct hit_row {
    const char* what;
    float x, y;
    int region;
};

TEST_F(ScenerySelection, TheHitTestReadsTheMasksWithinTwelvePixels) {
    open();
    for (int r = 0; r < scenery_region_count; ++r) ASSERT_TRUE(widget->has_mask(r)) << r;
    const int L = block_left(3), R = block_left(3) + block_size;  // region 3 spans columns L to R - 1
    const hit_row rows[] = {
        {"centre of region 0", block_cx(0), block_cy, 0},
        {"centre of region 7", block_cx(7), block_cy, 7},
        {"centre of region 20", block_cx(20), block_cy, 20},
        {"region 3's lower-left pixel", float(L), float(block_bottom), 3},
        {"region 3's upper-right pixel", float(R - 1), float(block_bottom + block_size - 1), 3},
        // A 24-pixel window reaches 11 pixels to the left and 12 to the right.
        {"11 pixels below region 3", block_cx(3), float(block_bottom - 11), 3},
        {"12 pixels below region 3", block_cx(3), float(block_bottom - 12), scenery_no_region},
        {"12 pixels above region 3", block_cx(3), float(block_bottom + block_size - 1 + 12), 3},
        {"13 pixels above region 3", block_cx(3), float(block_bottom + block_size - 1 + 13), scenery_no_region},
        // Between regions 3 and 4 (5 empty columns): the larger share of the window wins.
        {"1 column right of region 3", float(R), block_cy, 3},
        {"4 columns right of region 3", float(R + 3), block_cy, 4},
        // On a tie the lower index wins: the gap's middle sees 2 columns of each.
        {"the gap's middle", float(R + 2), block_cy, 3},
        {"mid-ocean", 270, 20, scenery_no_region},
        {"left of the map", -1, block_cy, scenery_no_region},
        {"right of the map", 540, block_cy, scenery_no_region},
        {"below the map", block_cx(3), -1, scenery_no_region},
        {"above the map", block_cx(3), 210, scenery_no_region},
        // Rounded half away from zero before the test.
        {"half a pixel short of the map's right edge", 539.4f, block_cy, scenery_no_region},
    };
    for (const hit_row& row : rows)
        EXPECT_EQ(widget->get_hovered_region(wx(row.x), wy(row.y)), row.region) << row.what;
}

TEST_F(ScenerySelection, ALargerWidgetKeepsTheMapCentred) {
    open({0, 0, 1000, 700});
    const gui_rect b = widget->m_bounds;
    ASSERT_GT(b.right - b.left, 540);
    ASSERT_GT(b.top - b.bottom, 210);
    const float x0 = float(int(float(b.right - b.left - 540) * 0.5f + float(b.left)));
    const float y0 = float(int(float(b.top - b.bottom - 210) * 0.5f + float(b.bottom)));
    EXPECT_EQ(widget->get_hovered_region(x0 + block_cx(5), y0 + block_cy), 5);
    // The same map pixel taken from the widget's corner instead misses.
    EXPECT_EQ(widget->get_hovered_region(float(b.left) + block_cx(5), float(b.bottom) + block_cy),
              scenery_no_region);
    EXPECT_EQ(widget->get_hovered_region(x0 - 1, y0 + block_cy), scenery_no_region);
}

TEST_F(ScenerySelection, ARegionWhoseImageCannotBeUsedHasNoMaskAndIsNeverHit) {
    add(scenery_region_images[4], "not a picture at all");
    textest::png_recipe small;
    small.width = 270;
    small.height = 105;
    small.color_type = PNG_COLOR_TYPE_RGB_ALPHA;
    small.rows.assign(size_t(270 * 105 * 4), 255);
    add(scenery_region_images[6], textest::png(small));
    open();
    EXPECT_FALSE(widget->has_mask(4));
    EXPECT_FALSE(widget->has_mask(6));
    EXPECT_TRUE(widget->has_mask(5));
    EXPECT_EQ(widget->get_hovered_region(wx(block_cx(4)), wy(block_cy)), scenery_no_region);
    EXPECT_EQ(widget->get_hovered_region(wx(block_cx(6)), wy(block_cy)), scenery_no_region);
    EXPECT_EQ(widget->get_hovered_region(wx(block_cx(5)), wy(block_cy)), 5);
}

TEST_F(ScenerySelection, AClickTogglesTheRegionAndTheOceanChangesNothing) {
    open();
    select_only({});
    click_region(2);
    EXPECT_EQ(selected(), (std::vector<int>{2}));
    click_region(7);
    EXPECT_EQ(selected(), (std::vector<int>{2, 7}));
    click_region(2);
    EXPECT_EQ(selected(), (std::vector<int>{7}));
    press(wx(270), wy(20));
    release(wx(270), wy(20));
    EXPECT_EQ(selected(), (std::vector<int>{7}));
    EXPECT_FALSE(widget->dragging());
}

TEST_F(ScenerySelection, ADragFromAnUnselectedRegionSelectsWhatItSweepsUntilRelease) {
    open();
    select_only({3, 4, 9});
    press(wx(block_cx(2)), wy(block_cy));
    drag(wx(block_cx(3)), wy(block_cy));
    EXPECT_TRUE(widget->dragging());
    drag(wx(block_cx(4)), wy(block_cy + 5));
    // While held: the three swept regions selected, the others as at the press.
    EXPECT_EQ(selected(), (std::vector<int>{2, 3, 4, 9}));
    // Released over region 4: it ends as the opposite of its state at the press.
    release(wx(block_cx(4)), wy(block_cy + 5));
    EXPECT_FALSE(widget->dragging());
    EXPECT_EQ(selected(), (std::vector<int>{2, 3, 9}));
}

TEST_F(ScenerySelection, ADragFromASelectedRegionDeselectsAndOneFromTheOceanTakesTheFirstRegionsState) {
    open();
    struct row {
        const char* what;
        std::vector<int> before;
        float from_x, from_y, to_x, to_y;
        std::vector<int> held, after;
    };
    const float above = block_cy + 30, below = block_cy - 30;
    const row rows[] = {
        {"from selected 5 over 6 and 7", {5, 7, 12}, block_cx(5), block_cy, block_cx(7) + 30, below,
         {12}, {12}},
        // The lattice runs column by column from the left: region 5 is met first.
        {"from the ocean, first met unselected", {6}, block_cx(5), above, block_cx(6), below, {5, 6}, {5, 6}},
        {"from the ocean, first met selected", {5}, block_cx(5), above, block_cx(6), below, {}, {}},
        {"nothing met", {1, 2}, 270, 20, 300, 40, {1, 2}, {1, 2}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        select_only(r.before);
        press(wx(r.from_x), wy(r.from_y));
        drag(wx((r.from_x + r.to_x) / 2), wy((r.from_y + r.to_y) / 2));
        drag(wx(r.to_x), wy(r.to_y));
        EXPECT_EQ(selected(), r.held);
        release(wx(r.to_x), wy(r.to_y));
        EXPECT_EQ(selected(), r.after);
    }
}

TEST_F(ScenerySelection, ACancelledDragRestoresThePressTimeSelectionAndTheGrid) {
    open();
    select_only({0, 4});
    frame();
    press(wx(block_cx(1)), wy(block_cy));
    drag(wx(block_cx(9)), wy(block_cy));
    EXPECT_EQ(selected(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    frame();  // the grid follows the held selection
    EXPECT_EQ(ins_state().selected(17, 15), 1);
    // The toolkit cancels a held press when the widget's screen is taken away.
    gui_forget_widget(map->m_root_widget, true);
    EXPECT_FALSE(widget->dragging());
    EXPECT_EQ(selected(), (std::vector<int>{0, 4}));
    // Without another frame: the engine's grid and totals already follow.
    EXPECT_EQ(ins_state().selected(17, 15), 0);
    EXPECT_EQ(ins_state().selected(9, 12), 1);
    EXPECT_EQ(ins_state().download_kb, 1000);
    // A release that comes after the cancel changes nothing.
    release(wx(block_cx(9)), wy(block_cy));
    EXPECT_EQ(selected(), (std::vector<int>{0, 4}));
    widget->mouse_up(wx(block_cx(9)), wy(block_cy), 0);
    EXPECT_EQ(selected(), (std::vector<int>{0, 4}));
}

TEST_F(ScenerySelection, TheHoveredRegionFollowsThePointer) {
    open();
    EXPECT_EQ(widget->hovered_region(), scenery_no_region);
    gui_mouse_moved(wx(block_cx(11)), wy(block_cy));
    EXPECT_EQ(widget->hovered_region(), 11);
    gui_mouse_moved(wx(270), wy(20));
    EXPECT_EQ(widget->hovered_region(), scenery_no_region);
}

TEST_F(ScenerySelection, SelectAllAndSelectNoneAreEnabledAsTheSelectionAllows) {
    // The preselection: the cells of region 10 installed.
    for (int x = 20; x <= 22; ++x)
        for (int y = 12; y <= 14; ++y) ins_state().selected(x, y) = 1;
    // Marks south of -60 degrees that no region owns.
    ins_state().selected(4, 0) = 1;
    ins_state().selected(30, 2) = 1;
    open();
    EXPECT_EQ(selected(), (std::vector<int>{10}));
    EXPECT_TRUE(map->is_command_enabled(ins_ui_world_map::command_select_all));
    EXPECT_TRUE(map->is_command_enabled(ins_ui_world_map::command_select_none));

    gui_basic_button* all = apptest::find_button(picker->m_root_widget, "Select All");
    gui_basic_button* none = apptest::find_button(picker->m_root_widget, "Select None");
    ASSERT_NE(all, nullptr);
    ASSERT_NE(none, nullptr);
    auto push = [&](gui_basic_button* b) {
        const float x = float(b->m_bounds.left + b->m_bounds.right) / 2, y = float(b->m_bounds.bottom + b->m_bounds.top) / 2;
        press(x, y);
        release(x, y);
    };
    push(all);
    EXPECT_EQ(selected().size(), 21u);
    EXPECT_FALSE(map->is_command_enabled(ins_ui_world_map::command_select_all));
    EXPECT_TRUE(map->is_command_enabled(ins_ui_world_map::command_select_none));

    push(none);
    EXPECT_TRUE(selected().empty());
    EXPECT_TRUE(map->is_command_enabled(ins_ui_world_map::command_select_all));
    EXPECT_FALSE(map->is_command_enabled(ins_ui_world_map::command_select_none));
    frame();
    for (int x = 0; x < 36; ++x)
        for (int y = 3; y < 18; ++y) ASSERT_EQ(ins_state().selected(x, y), 0) << x << "," << y;
    EXPECT_EQ(ins_state().selected(4, 0), 1);
    EXPECT_EQ(ins_state().selected(30, 2), 1);
    int rows_0_to_2 = 0;
    for (int x = 0; x < 36; ++x)
        for (int y = 0; y < 3; ++y) rows_0_to_2 += ins_state().selected(x, y);
    EXPECT_EQ(rows_0_to_2, 2);
}

TEST_F(ScenerySelection, TheTotalsAndTheDiskReportFollowEveryChange) {
    open();
    select_only({});
    frame();
    update_install_totals();
    ASSERT_EQ(ins_state().download_kb, 0);
    auto report_needs = [&](double disk_kb) {
        frame();
        const std::string& report = picker->disk_space()->report();
        return report.find("Disk space needed to install: " + size_text(disk_kb) + "\n") != std::string::npos;
    };
    struct row {
        const char* what;
        std::function<void()> change;
        double download_kb;
        int files;
    };
    const row rows[] = {
        {"click on region 0", [&] { click_region(0); }, 1000, 1},
        {"click on region 9 (its file's cell)", [&] { click_region(9); }, 1300, 2},
        {"drag from region 5 to 0: 1-5 selected, 0 released deselected",
         [&] {
             press(wx(block_cx(5)), wy(block_cy));
             drag(wx(block_cx(1)), wy(block_cy));
             drag(wx(block_cx(0)), wy(block_cy));
             release(wx(block_cx(0)), wy(block_cy));
         },
         300, 1},
        {"Select All", [&] { map->run_command(ins_ui_world_map::command_select_all); }, 1300, 2},
        {"Select None", [&] { map->run_command(ins_ui_world_map::command_select_none); }, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        r.change();
        // At once, before any frame writes the grid.
        EXPECT_EQ(ins_state().download_kb, r.download_kb);
        EXPECT_EQ(ins_state().disk_kb, 2 * r.download_kb);
        EXPECT_EQ(ins_state().files_to_download, r.files);
        EXPECT_TRUE(report_needs(2 * r.download_kb)) << picker->disk_space()->report();
    }
}

TEST_F(ScenerySelection, TheMapLogsTheRegionsTheUserSettledOnWhenItGoes) {
    open();
    select_only({2, 11, 20});
    gui_set_root_controller(nullptr, 0);
    delete picker;
    picker = nullptr;
    const std::vector<std::string> scn = scn_lines();
    const std::vector<std::string> tail(scn.end() - 4, scn.end());
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "Scenery selection complete! User settled on the following regions:",
                        "\tEastern Canada, Greenland, & Iceland",
                        "\tScandinavia",
                        "\tPacific Islands (Right)",
                    }));
}

// The installer's own map pictures: a land point of every region, given as longitude
// and latitude, answers that region; open ocean answers none. The pictures are
// equirectangular at 1.5 pixels a degree from 180 W and 60 S.
class SceneryMapImages : public apptest::app_ui_fixture {};

TEST_F(SceneryMapImages, ALandPointOfEveryRegionAnswersItAndTheOceanAnswersNone) {
    region_selection selection;
    scenery_picker_widget w(&selection);
    for (int r = 0; r < scenery_region_count; ++r) ASSERT_TRUE(w.has_mask(r)) << scenery_region_names[r];
    struct row {
        const char* place;
        float lon, lat;
        int region;
    };
    const row rows[] = {
        {"Ohio", -83, 40, 0},
        {"Nevada", -117, 39, 1},
        {"Quebec", -72, 52, 2},
        {"Alaska", -150, 64, 3},
        {"Oaxaca", -96, 17.5f, 4},
        {"Argentina", -65, -35, 5},
        {"Algeria", 2, 27, 6},
        {"Botswana", 25, -20, 7},
        {"Saudi Arabia", 45, 24, 8},
        {"France", 2, 47, 9},
        {"Donbas (also Western Russia's cell: the lower index wins)", 37, 47.5f, 10},
        {"Sweden", 16, 63, 11},
        {"Urals", 60, 62, 12},
        {"Yakutia", 130, 65, 13},
        {"Kazakhstan", 65, 45, 14},
        {"Thailand", 103, 15, 15},
        {"India", 78, 20, 16},
        {"China", 105, 35, 17},
        {"Northern Territory", 135, -25, 18},
        {"Galapagos", -90.5f, -0.6f, 19},
        {"Marshall Islands", 171.2f, 7.1f, 20},
        {"Amsterdam Island", 77.5f, -37.8f, 20},
        {"Heard Island", 73.5f, -53, 20},
        {"mid-Atlantic", -40, 20, scenery_no_region},
        {"Indian Ocean", 85, -20, scenery_no_region},
        {"eastern Pacific", -130, 10, scenery_no_region},
        {"South Pacific", -160, -45, scenery_no_region},
    };
    // A map larger than its pictures: they are centred, points count from the centred corner.
    for (const gui_rect bounds : {gui_rect{0, 0, 540, 210}, gui_rect{100, 50, 741, 351}}) {
        gui_set_bounds(&w, bounds);
        const float x0 = float(int(float(bounds.right - bounds.left - 540) * 0.5f + float(bounds.left)));
        const float y0 = float(int(float(bounds.top - bounds.bottom - 210) * 0.5f + float(bounds.bottom)));
        for (const row& r : rows)
            EXPECT_EQ(w.get_hovered_region(x0 + (r.lon + 180) * 1.5f, y0 + (r.lat + 60) * 1.5f), r.region)
                << r.place << " in a map at " << x0 << "," << y0;
        EXPECT_EQ(w.get_hovered_region(x0 - 1, y0 + 100), scenery_no_region);
        EXPECT_EQ(w.get_hovered_region(x0 + 270, y0 + 210), scenery_no_region);
    }
}

}  // namespace
