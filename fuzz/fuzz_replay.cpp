// Recordings as "replay" reads them, then played back frame by frame through the
// main window's routing (as its records would reach the toolkit) onto a small widget
// tree: pointer records at any position, keys of any code. A recording over its
// bound is not read.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/CLI/interaction_recorder.h"
#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_widget.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/ui/window_mgr.h"
#include "core/ui_modal/key_routing.h"
#include "fuzz_support.h"
#include "harness_support.h"

namespace {

// There is no display here: the window's platform part cannot be made, and its
// routing works from its sizes alone.
kestrion_window& window() {
    static kestrion_window* w = [] {
        auto* made = new kestrion_window(1, MACIBM_rect{0, 0, 800, 600}, 0, MACIBM_rect{0, 0, 800, 600},
                                         wmgr_mode_arbitrary, 0, 0, 0, 0, 0, false, nullptr, "fuzz");
        made->m_client_width = 800;
        made->m_client_height = 600;
        made->m_ui_bounds = {0, 0, 800, 600};
        return made;
    }();
    return *w;
}

// The window as the main window's source plays it.
class window_source : public interaction_recording_source {
public:
    window_source() : interaction_recording_source(3) {}
    void queue_playback(const std::vector<interaction_record>& records) override {
        window_routing::queue_playback(&window(), records);
    }
    void clear_playback() override { window_routing::clear_playback(&window()); }
    void play_frame(int frame) override { window_routing::play_interactions(&window(), frame); }
    bool has_pending_playback() const override { return window_routing::playback_pending(&window()) > 0; }
};

void init_tree() {
    static bool done = false;
    if (done) return;
    done = true;
    host_gui_install();
    auto* controller = new gui_widget_controller("Fuzz screen");
    auto* root = new gui_widget(-1, nullptr, 0);
    root->m_bounds = {0, 0, 800, 600};
    for (int i = 0; i < 4; ++i) {
        auto* child = new gui_widget(i, root, 0);
        child->m_bounds = {i * 200, i * 150, i * 200 + 180, i * 150 + 140};
    }
    controller->set_root_widget(root);
    gui_set_root_controller(controller, 2);
    static window_source source;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kfuzz::init();
    kfuzz::init_harness();
    init_tree();
    static const uint64_t bound = kfuzz::lower_read_bound(FILE_bound_replay);
    const std::string path = kfuzz::write_input("replay.ixn", data, size);
    interaction_recorder& r = get_interaction_recorder();
    if (r.read_recording(path) && size > bound) {
        std::fprintf(stderr, "a recording of %zu bytes, over its bound, was read\n", size);
        std::abort();
    }
    // The countdown, then at most this many frames of the recording.
    for (int frame = 0; frame < 600 && r.is_playback_pending(); ++frame) r.advance_frame();
    r.m_playback_countdown = 0;
    r.m_mode = interaction_recorder::mode_idle;
    r.m_frame = -1;
    window_routing::clear_playback(&window());
    return 0;
}
