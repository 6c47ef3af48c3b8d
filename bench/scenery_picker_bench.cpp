// The scenery page's frame work while the user drags a rectangle across the whole
// world map (see page_frames.h for how frames are timed): the main window showing
// a wizard step whose screen is the scenery picker over the installer's own map
// pictures, a directory of one scenery file per 10x10-degree cell, and a recording
// that presses at the map's lower-left corner, drags to its upper-right corner over
// three seconds (one move a frame) and releases there. The busy frames are those
// of the drag; the same page's frames without a drag are given for comparison.
// Goal: the mean at most 40% and the 95th percentile at most 100% of the frame.
// Usage: scenery_picker_bench [--shot FILE.png] (also writes a screenshot of the
// picker with regions selected and one hovered).
#include <cstdio>
#include <ostream>
#include <string>

#include "app/Installer-f/ins_tasks/ins_check.h"
#include "app/Installer-f/ins_ui_main.h"
#include "app/Installer-f/ins_ui_scenery_picker.h"
#include "app/Installer-f/ins_ui_world_map.h"
#include "app/Installer-f/ins_wizard.h"
#include "app/Installer-f/utils/ins_state.h"
#include "bench/page_frames.h"

namespace {

class picker_step : public wizard_func {
public:
    explicit picker_step(wizard_collection* w) : wizard_func(w, "Select Scenery", "Select Scenery") {}
    wizard_target go(wizard_page& page) override {
        page.title = title;
        page.text = "Click on the world map to select the scenery you would like to install.";
        page.back = previous();
        page.next = next();
        return this;
    }
    gui_widget_controller* create_screen() override {
        return new ins_ui_scenery_picker("You have enough free disk space to install this scenery.",
                                         "You do not have enough free disk space to install this scenery.");
    }
};

ins_ui_main* main_window = nullptr;

scenery_picker_widget* picker() {
    auto* p = main_window ? dynamic_cast<ins_ui_scenery_picker*>(main_window->body_screen()) : nullptr;
    return p ? p->world_map()->picker() : nullptr;
}

bool dragging() {
    scenery_picker_widget* w = picker();
    return w && w->dragging();
}

// The drag from the map's lower-left corner to its upper-right one.
void write_recording(std::ostream& out) {
    const gui_rect b = picker()->m_bounds;
    const page_frames::client_point corner =
        page_frames::to_client(int(float(b.right - b.left - scenery_map_width) * 0.5f + float(b.left)),
                               int(float(b.top - b.bottom - scenery_map_height) * 0.5f + float(b.bottom)));
    const int x0 = corner.x, bottom = corner.y;
    const int steps = 90;
    out << "3 0 2 2 (" << x0 + 1 << " " << bottom - 1 << " )\n";
    out << "3 1 0 3 (" << x0 + 1 << " " << bottom - 1 << " 0 )\n";
    for (int i = 1; i <= steps; ++i)
        out << "3 " << i + 1 << " 2 2 (" << x0 + 1 + (scenery_map_width - 2) * i / steps << " "
            << bottom - 1 - (scenery_map_height - 2) * i / steps << " )\n";
    out << "3 " << steps + 2 << " 1 3 (" << x0 + scenery_map_width - 1 << " " << bottom - scenery_map_height + 1
        << " 0 )\n";
    // Then the pointer rests on Western Europe for the picture.
    out << "3 " << steps + 4 << " 2 2 (" << x0 + 273 << " " << bottom - 161 << " )\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (!page_frames::start_host(argc, argv, "scenery-picker-bench", dragging)) return 2;
    const std::string& work = page_frames::state().work;

    // One scenery file per cell of rows 3-17, none installed; Western Europe installed.
    install_folder() = work + "/inst/";
    set_install_scope(1, 1, 1);
    for (int x = 0; x < ins_tile_columns; ++x)
        for (int y = 3; y < ins_tile_rows; ++y) {
            ins_file_version v;
            v.path = "Custom Scenery/" + std::to_string(x) + "_" + std::to_string(y) + ".dat";
            v.download_kb = v.disk_kb = 20000;
            v.sig_want = std::string(32, 'a');
            v.sig_have = "NONE";
            v.has_tiles = 1;
            v.x_first = v.x_last = x;
            v.y_first = v.y_last = y;
            ins_file_entry e;
            e.versions.push_back(v);
            ins_get_directory().files.push_back(e);
        }
    for (int x = 14; x <= 20; ++x)
        for (int y = 12; y <= 14; ++y) ins_state().selected(x, y) = 1;

    page_frames::one_step_wizard<picker_step> wizard;
    main_window = ins_open_main_window(wizard.steps[0]);
    region_selection& selection =
        static_cast<ins_ui_scenery_picker*>(main_window->body_screen())->world_map()->selection();
    // Some regions selected for the picture; the drag selected all of them.
    auto* d = new page_frames::replay_driver(write_recording, [&selection] {
        for (int r = 0; r < scenery_region_count; ++r) selection[r] = r % 3 == 0;
    }, "picker");
    MACIBM_run_loop(MACIBM_pre_frame, MACIBM_frame);

    std::printf("frames seen by the driver: %d, signal %d\n", d->frames, int(MACIBM_signal_received()));
    const bool ok = page_frames::report("scenery page during a whole-map drag", "the same page without a drag", 40, 100);
    page_frames::finish("picker", ok);
}
