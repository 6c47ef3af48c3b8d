// The world-map picker in the program's real window (Xvfb, llvmpipe), driven the
// way a test script drives the installer: harness lines in a session, clicks by
// label and by position, and drags replayed from hand-written recordings under
// tests/app/data (the harness's own clicks never move the pointer).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/Installer-f/ins_disk_space_screen.h"
#include "app/Installer-f/ins_layout_builder.h"
#include "app/Installer-f/ins_main.h"
#include "app/Installer-f/ins_scenery_regions.h"
#include "app/Installer-f/ins_tasks/ins_check.h"
#include "app/Installer-f/ins_ui_main.h"
#include "app/Installer-f/ins_ui_scenery_picker.h"
#include "app/Installer-f/ins_ui_world_map.h"
#include "app/Installer-f/utils/ins_state.h"
#include "app/Installer-f/utils/ins_text_helpers.h"
#include "core/CLI/CLI_registry.h"
#include "core/GUI/gui_root_switch.h"
#include "core/OGL/OGL_gl.h"
#include "core/OGL/OGL_host.h"
#include "core/files/FILE_resources.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/window_mgr.h"
#include "core/ui_modal/key_routing.h"
#include "core/utils/printf_string.h"
#include "harness_file_pipe.h"
#include "window_child.h"
#include "test_util.h"
#include "tests/app/plain_step.h"
#include "tests/app/scenery_blocks.h"

using namespace scenerytest;

// // A child of this test binary starts the host for real with the harness on, shows a
// two-step wizard whose second step is the picker (over the same block images), and
// runs a list of phases: each phase hands its lines to a harness session ("replay"
// of hand-written recordings under tests/app/data, "click", "click at"), waits until
// the session is idle, then notes the selection, the grid, the totals, the disk
// report, both buttons' states and the colours read back from the frame just drawn.
// The parent compares the notes with a table.

namespace {

const char* const window_env = "KESTRION_PICKER_WINDOW_DIR";

class picker_step : public wizard_func {
public:
    picker_step(wizard_collection* w) : wizard_func(w, "Select Scenery", "Select Scenery") {}
    wizard_target go(wizard_page& page) override {
        page.title = title;
        page.back = previous();
        page.next = next();
        return this;
    }
    gui_widget_controller* create_screen() override {
        return new ins_ui_scenery_picker("ENOUGH ROOM", "NOT ENOUGH ROOM");
    }
};

class picker_wizard : public wizard_collection {
public:
    picker_wizard() {
        steps.push_back(new apptest::plain_step(this, "Before"));
        steps.push_back(new picker_step(this));
    }
    ~picker_wizard() override {
        for (wizard_func* s : steps) delete s;
    }
};

struct window_phase {
    const char* name;
    std::vector<std::string> lines;
};

ins_ui_main* window_main = nullptr;
std::string window_dir;
// Set by the harness side when a phase has ended; the next drawn frame notes it.
const char* probe_name = nullptr;
std::ofstream* notes = nullptr;

ins_ui_world_map* shown_map() {
    auto* p = window_main ? dynamic_cast<ins_ui_scenery_picker*>(window_main->body_screen()) : nullptr;
    return p ? p->world_map() : nullptr;
}

// The colour-table entry whose bytes the pixel shows, or its bytes.
std::string colour_at(float ux, float uy) {
    kestrion_window* w = WMG_main_window_object();
    const gui_rect& b = w->m_ui_bounds;
    const int gx = int((ux - float(b.left)) * float(w->m_client_width) / float(b.right - b.left));
    const int gy = int((uy - float(b.bottom)) * float(w->m_client_height) / float(b.top - b.bottom));
    unsigned char px[4] = {};
    OGL_gl().ReadPixels(gx, gy, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    static const struct {
        int index;
        int r, g, b;
    } table[] = {{40, 26, 38, 51}, {34, 22, 120, 181}, {35, 113, 120, 128}, {37, 29, 160, 242}, {56, 255, 255, 255}};
    for (const auto& t : table)
        if (std::abs(px[0] - t.r) <= 2 && std::abs(px[1] - t.g) <= 2 && std::abs(px[2] - t.b) <= 2)
            return std::to_string(t.index);
    return printf_string("rgb(%d,%d,%d)", px[0], px[1], px[2]);
}

void note_probe() {
    std::ostringstream o;
    o << probe_name << ":";
    ins_ui_world_map* map = shown_map();
    if (!map) {
        o << " step \"" << window_main->current()->title << "\"";
    } else {
        scenery_picker_widget* w = map->picker();
        const gui_rect b = w->m_bounds;
        const float x0 = float(int(float(b.right - b.left - 540) * 0.5f + float(b.left)));
        const float y0 = float(int(float(b.top - b.bottom - 210) * 0.5f + float(b.bottom)));
        o << " selected";
        for (const auto& [r, on] : map->selection())
            if (on) o << " " << r;
        o << " | hovered " << w->hovered_region() << (w->dragging() ? " dragging" : "");
        o << " | colours";
        // Above the centre row, where a drag rectangle from a press there has its edge.
        for (int r : {1, 2, 3, 4, 5}) o << " " << r << ":" << colour_at(x0 + block_cx(r), y0 + block_cy + 6);
        o << " ocean:" << colour_at(x0 + 270, y0 + 20);
        o << " | all " << map->is_command_enabled(0) << " none " << map->is_command_enabled(1);
    }
    int marked = 0;
    for (int x = 0; x < 36; ++x)
        for (int y = 3; y < 18; ++y) marked += ins_state().selected(x, y) != 0;
    o << " | cells " << marked << " (9,12) " << ins_state().selected(9, 12) << " (17,15) "
      << ins_state().selected(17, 15) << " row0 " << ins_state().selected(4, 0);
    o << " | kb " << ins_state().download_kb << " files " << ins_state().files_to_download;
    if (auto* p = dynamic_cast<ins_ui_scenery_picker*>(window_main->body_screen()))
        o << " | report "
          << (p->disk_space()->report().find("Disk space needed to install: " + size_text(ins_state().disk_kb) +
                                             "\n") != std::string::npos
                  ? "follows"
                  : "stale: " + p->disk_space()->report());
    *notes << o.str() << std::endl;
}

void window_frame() {
    ins_clear_and_draw_frame();
    // Read before the capture step swaps the buffers.
    if (probe_name) {
        note_probe();
        probe_name = nullptr;
    }
}

// Feeds the phases to one harness session, one after the other.
struct phase_driver : CLI_object {
    explicit phase_driver(std::vector<window_phase> p) : phases(std::move(p)) {}
    void per_frame() override {
        if (++frames < 20 || probe_name) return;
        if (session && (!session->m_ready.empty() || !session->m_pending.empty())) return;
        if (started && !noted) {
            // The session went idle this frame: the next drawn frame shows the result.
            probe_name = phases[next - 1].name;
            noted = true;
            return;
        }
        if (next == phases.size()) {
            MACIBM_quit();
            return;
        }
        if (!session) session = new CLI_session(&pipe);
        if (frames == 20) {
            // Where the hand-written recordings expect the map.
            const gui_rect b = shown_map()->picker()->m_bounds;
            kestrion_window* w = WMG_main_window_object();
            *notes << "map at " << int(float(b.right - b.left - 540) * 0.5f + float(b.left) - float(w->m_ui_bounds.left))
                   << "," << int(float(w->m_ui_bounds.top) - (float(b.top - b.bottom - 210) * 0.5f + float(b.bottom)))
                   << " from the client's top-left, "
                   << int(float(b.right - b.left - 540) * 0.5f + float(b.left)) << ","
                   << int(float(b.top - b.bottom - 210) * 0.5f + float(b.bottom)) << " in the interface" << std::endl;
        }
        for (const std::string& line : phases[next].lines) session->dispatch(line);
        ++next;
        started = true;
        noted = false;
    }
    std::vector<window_phase> phases;
    size_t next = 0;
    int frames = 0;
    bool started = false, noted = false;
    CLI_session* session = nullptr;
    kt::file_pipe pipe{window_dir + "/session.txt", "a"};
};

}  // namespace

TEST(SceneryPickerWindowChild, Run) {
    const char* dir = std::getenv(window_env);
    if (!dir) GTEST_SKIP() << "run by SceneryPickerWindow.ScriptedClicksAndReplayedDragsInTheRealWindow";
    window_dir = dir;
    alarm(120);
    // The block pictures, as in the fixture above.
    std::vector<std::unique_ptr<FILE_test_resource>> images;
    add_block_images([&](const std::string& name, std::string png) {
        images.push_back(std::make_unique<FILE_test_resource>(name, std::move(png)));
    });
    for (const char* f : {"hover.ixn", "leave.ixn", "drag_hold.ixn", "drag_release.ixn", "cancel_hold.ixn",
                          "cancel_escape.ixn"})
        if (std::getenv("KESTRION_PICKER_PHASES") == nullptr)
            std::filesystem::copy_file(std::string(KESTRION_SOURCE_DIR) + "/tests/app/data/scenery_" + f,
                                       window_dir + "/" + f);
    harnesstest::start_window_child(window_dir, window_frame);

    std::ofstream out(window_dir + "/notes.txt");
    notes = &out;
    install_folder() = window_dir + "/inst/";
    set_install_scope(1, 1, 1);
    ins_get_directory().files.push_back(scenery_file("Custom Scenery/a.dat", 1000, 9, 12));
    ins_get_directory().files.push_back(scenery_file("Custom Scenery/b.dat", 300, 17, 15));
    // Installed: the cells of region 3 (Western Canada & Alaska), and a mark south of -60.
    for (int x = 1; x <= 8; ++x)
        for (int y = 13; y <= 17; ++y) ins_state().selected(x, y) = 1;
    ins_state().selected(0, 14) = 1;
    ins_state().selected(4, 0) = 1;

    picker_wizard wizard;
    window_main = ins_open_main_window(wizard.steps[1]);
    if (std::getenv("KESTRION_PICKER_PHASES")) new phase_driver(std::vector<window_phase>{window_phase{"start", {}}});
    else new phase_driver({
        {"start", {}},
        {"hovered 4", {"replay hover.ixn"}},
        {"clicked 4", {"click at 352 333 for 0.1"}},
        {"left the map", {"replay leave.ixn"}},
        {"drag held", {"replay drag_hold.ixn"}},
        {"drag released", {"replay drag_release.ixn"}},
        {"select all", {"click \"Select All\""}},
        {"select none", {"click \"Select None\""}},
        {"clicked 0", {"click at 252 333 for 0.1"}},
        {"cancel held", {"replay cancel_hold.ixn"}},
        {"cancelled", {"replay cancel_escape.ixn"}},
    });
    MACIBM_run_loop(MACIBM_pre_frame, MACIBM_frame);
    out.close();
    std::fflush(nullptr);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
}

TEST(SceneryPickerWindow, ScriptedClicksAndReplayedDragsInTheRealWindow) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "DISPLAY is not set (scripts/test.sh starts Xvfb)";
    kt::temp_dir dir;
    std::vector<std::string> notes;
    const kt::run_result r = harnesstest::run_window_child(dir, window_env, "SceneryPickerWindowChild.Run", notes);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    // Colours: 40 background, 34 selected, 35 hovered, 37 hovered and selected.
    const std::vector<std::string> expected = {
        "map at 240,372 from the client's top-left, 240,228 in the interface",
        "start: selected 3 | hovered 21 | colours 1:40 2:40 3:34 4:40 5:40 ocean:40 | all 1 none 1 | cells 41 "
        "(9,12) 0 (17,15) 0 row0 1 | kb 0 files 0 | report follows",
        "hovered 4: selected 3 | hovered 4 | colours 1:40 2:40 3:34 4:35 5:40 ocean:40 | all 1 none 1 | cells 41 "
        "(9,12) 0 (17,15) 0 row0 1 | kb 0 files 0 | report follows",
        "clicked 4: selected 3 4 | hovered 4 | colours 1:40 2:40 3:34 4:37 5:40 ocean:40 | all 1 none 1 | cells 64 "
        "(9,12) 0 (17,15) 0 row0 1 | kb 0 files 0 | report follows",
        // The hovered region stays; its colour goes with the pointer.
        "left the map: selected 3 4 | hovered 4 | colours 1:40 2:40 3:34 4:34 5:40 ocean:40 | all 1 none 1 | cells 64 "
        "(9,12) 0 (17,15) 0 row0 1 | kb 0 files 0 | report follows",
        "drag held: selected 2 3 4 | hovered 4 dragging | colours 1:40 2:34 3:34 4:37 5:40 ocean:40 | all 1 none 1 | "
        "cells 96 (9,12) 0 (17,15) 1 row0 1 | kb 300 files 1 | report follows",
        "drag released: selected 2 3 | hovered 4 | colours 1:40 2:34 3:34 4:35 5:40 ocean:40 | all 1 none 1 | "
        "cells 73 (9,12) 0 (17,15) 1 row0 1 | kb 300 files 1 | report follows",
        "select all: selected 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 | hovered 4 | colours 1:34 2:34 "
        "3:34 4:37 5:34 ocean:40 | all 0 none 1 | cells 519 (9,12) 1 (17,15) 1 row0 1 | kb 1300 files 2 | report "
        "follows",
        "select none: selected | hovered 4 | colours 1:40 2:40 3:40 4:35 5:40 ocean:40 | all 1 none 0 | cells 0 "
        "(9,12) 0 (17,15) 0 row0 1 | kb 0 files 0 | report follows",
        "clicked 0: selected 0 | hovered 4 | colours 1:40 2:40 3:40 4:35 5:40 ocean:40 | all 1 none 1 | cells 15 "
        "(9,12) 1 (17,15) 0 row0 1 | kb 1000 files 1 | report follows",
        "cancel held: selected 0 5 6 7 | hovered 7 dragging | colours 1:40 2:40 3:40 4:40 5:34 ocean:40 | all 1 none 1 "
        "| cells 153 (9,12) 1 (17,15) 0 row0 1 | kb 1000 files 1 | report follows",
        // Back took the map away mid-drag: the press-time selection is what the engine keeps.
        "cancelled: step \"Before\" | cells 15 (9,12) 1 (17,15) 0 row0 1 | kb 1000 files 1",
    };
    EXPECT_EQ(notes, expected);
    // The map's last word names the regions as restored.
    const std::string log = kt::read_file(dir / "log.txt");
    const size_t at = log.rfind("Scenery selection complete! User settled on the following regions:");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_NE(log.find("\tEastern United States\n", at), std::string::npos);
    EXPECT_EQ(log.find("Southern South America", at), std::string::npos);
}
