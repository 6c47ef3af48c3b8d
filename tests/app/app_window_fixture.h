#pragma once
// The installer's screens and dialogs in the program's real window (Xvfb) over the
// app fixture's GL fake: the video started, the layout's one main window made and
// the host's toolkit installed, then all of it put back. Modal dialogs can be
// answered in-process by a script of steps that the modal loop runs, one a frame.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/GUI/gui_dispatch.h"
#include "core/GUI/gui_frame.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_screen.h"
#include "core/ui/MACIBM_window.h"
#include "core/ui/window_layout.h"
#include "core/ui/window_mgr.h"
#include "core/ui_modal/key_routing.h"
#include "core/ui_modal/run_modal.h"
#include "tests/app/app_ui_fixture.h"
#include "core/TEX/tman.h"
#include "tests/gfx/gfx_test_util.h"
#include "tests/gfx/shader_fake.h"

namespace apptest {

// The steps the modal frames run, in order. The host's per-frame hook is a plain
// function, so the script lives here rather than in a fixture.
inline std::deque<std::function<void()>>& modal_script() {
    static std::deque<std::function<void()>> script;
    return script;
}
// How many modal frames ran a step (or found none).
inline int& modal_steps_run() {
    static int n = 0;
    return n;
}

class app_window_fixture : public app_ui_fixture {
protected:
    void TearDown() override {
        modal_script().clear();
        if (MACIBM_video_started()) {
            gui_set_root_controller(nullptr, 1);
            gui_end_frame();  // the dialogs queued for deletion
            if (WMG_window_count() == 1) delete WMG_main_window();
            MACIBM_video_stop();
            MACIBM_hooks() = saved_hooks;
            MACIBM_screen() = saved_screen;
            gui_get_dispatch_hooks().key_focus_clear = nullptr;
        }
        // Programs the modal frames built on the fake mean nothing to a later context.
        kt::drop_program_families();
        if (textures_started) {
            for (TEX_obj*& c : tman::cached_textures) c = nullptr;
            // The transform block that drawing made; the context record does not free it.
            delete state.ctx->matrix_block;
            state.ctx->matrix_block = nullptr;
        }
        app_ui_fixture::TearDown();
        // The textures go while the shader layer behind the fake still lives.
        if (textures_started) tman::reset_for_test();
    }

    static bool have_display() {
        const char* d = std::getenv("DISPLAY");
        return d && *d;
    }
    // The main window as the program opens it, at scale 1 in windowed mode, with the
    // built-in textures that backgrounds draw with. Needs a display.
    void open_window() {
        tman::init();
        textures_started = true;
        std::string reason;
        ASSERT_TRUE(MACIBM_video_start(&reason)) << reason;
        saved_hooks = MACIBM_hooks();
        saved_screen = MACIBM_screen();
        MACIBM_screen().ui_scale = 1.0f;
        WMG_create_windows_from_layout();
        ASSERT_EQ(WMG_window_count(), 1);
        main_window = WMG_main_window();
        MACIBM_dispatch_messages();
        host_gui_install();
        MACIBM_screen().screen_mode = 0;
    }
    // Each modal frame runs the script's next step. A dialog that no step answers
    // fails the test and is ended rather than waited on for ever.
    void answer_modals_by_script() {
        modal_script().clear();
        modal_steps_run() = 0;
        MACIBM_hooks().cli_allowed = [] { return true; };
        MACIBM_hooks().cli_per_frame = [] {
            ++modal_steps_run();
            if (modal_script().empty()) {
                ADD_FAILURE() << "a modal dialog that no step answers";
                if (auto* d = dynamic_cast<gui_synchronous_widget_controller*>(gui_get_root_controller()))
                    d->m_done = true;
                return;
            }
            auto step = std::move(modal_script().front());
            modal_script().pop_front();
            step();
        };
    }

    // The open dialog's widgets: whatever root stands in place of the screen.
    gui_widget* dialog_tree() {
        gui_widget_controller* root = gui_get_root_controller();
        return root && root != &root_screen ? root->m_root_widget : nullptr;
    }
    static void centre(gui_widget* w, float& x, float& y) {
        x = static_cast<float>(w->m_bounds.left + w->m_bounds.right) / 2.0f;
        y = static_cast<float>(w->m_bounds.bottom + w->m_bounds.top) / 2.0f;
    }
    // A press and release at the widget's centre as SDL events into the window; the
    // next modal frame's message pump delivers them.
    void push_click(gui_widget* w) {
        ASSERT_NE(w, nullptr);
        float x, y;
        centre(w, x, y);
        for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
            SDL_Event e{};
            e.type = type;
            e.button.windowID = main_window->m_platform->window_id;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = static_cast<int>(x);
            e.button.y = MACIBM_screen().window_height - static_cast<int>(y);
            SDL_PushEvent(&e);
        }
    }
    // The dialog's first check box.
    gui_toggle_button* folder_box() {
        gui_toggle_button* box = nullptr;
        each_widget(dialog_tree(), [&](gui_widget* w) {
            if (!box) box = dynamic_cast<gui_toggle_button*>(w);
        });
        return box;
    }
    // The texts of the dialog's static texts, in tree order.
    std::vector<std::string> dialog_texts() {
        std::vector<std::string> out;
        each_widget(dialog_tree(), [&](gui_widget* w) {
            if (auto* t = dynamic_cast<gui_text*>(w)) {
                std::string s;
                t->get_text(s);
                out.push_back(s);
            }
        });
        return out;
    }

    kt::shader_fake shaders{fake};
    bool textures_started = false;
    kestrion_window* main_window = nullptr;
    // The screen under the dialogs.
    test_controller root_screen{"wizard"};
    MACIBM_host_hooks saved_hooks;
    MACIBM_screen_record saved_screen;
};

}  // namespace apptest
