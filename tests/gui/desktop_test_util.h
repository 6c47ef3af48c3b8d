/*
 * Sets up a test fixture where a gui_floating_window_mgr is the root controller. SetUp pins the
 * clock, clears pointer state, builds the manager and registers a recording listener, and TearDown
 * undoes these steps in reverse. Tests create contents with content or open; the contents vector
 * owns them while the manager is given raw pointers. Tests then drive input with press, drag,
 * release and frame_at, and read results through order, children and the two logs.
 * windowed_desktop_fixture starts video and creates the main window, checking its bounds, before
 * the base SetUp runs.
 */
#pragma once
// A floating-window manager of the test's own as the root controller, contents with
// one probe widget each, a settable clock, a recording window listener, and a
// variant with the real main window (800 x 600 under Xvfb) for the rules that
// read the screens.
#include <SDL.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/GUI/gui_desktop.h"
#include "core/GUI/gui_dispatch.h"
#include "core/GUI/gui_layout.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_screen.h"
#include "core/ui/MACIBM_window.h"
#include "core/ui/ktim.h"
#include "core/ui/window_mgr.h"
#include "tests/gui/dispatch_probe.h"
#include "tests/gui/main_window_fixture.h"

// Turns every window and barrier notification into one string in log, so a test can compare the
// whole sequence; window entries carry the content controller's name.
class recording_listener : public gui_window_listener {
public:
    void window_shown(gui_widget_controller* c) override { log.push_back("shown " + c->m_name); }
    void window_hidden(gui_widget_controller* c) override { log.push_back("hidden " + c->m_name); }
    void barrier_created() override { log.push_back("barrier created"); }
    void barrier_removed() override { log.push_back("barrier removed"); }
    event_log log;
};

// A content controller whose root widget is a probe over the given rect.
inline test_controller* make_content(const std::string& name, gui_rect bounds, event_log* log = nullptr) {
    // The probe has no parent, and a null log makes its note calls do nothing.
    auto* c = new test_controller(name);
    auto* root = new probe(name, nullptr, bounds, log);
    c->set_root_widget(root);
    return c;
}

class desktop_fixture : public gui_fixture {
protected:
    void SetUp() override {
        // Saved so TearDown can give the global clock back to later tests.
        saved_time = ktim().running_time;
        ktim().running_time = 100.0;
        gui_reset_pointers();
        mgr = std::make_unique<gui_floating_window_mgr>();
        desktop = mgr->m_desktop;
        gui_set_root_controller(mgr.get(), 0);
        gui_add_window_listener(&listener);
    }
    void TearDown() override {
        gui_remove_window_listener(&listener);
        // The root controller is cleared before mgr.reset, so the dispatch no longer has the
        // manager as root when it is destroyed.
        gui_set_root_controller(nullptr, 1);
        gui_reset_pointers();
        // The manager goes before contents because its windows point at the content controllers
        // through m_content.
        mgr.reset();
        contents.clear();
        gui_fixture::TearDown();
        ktim().running_time = saved_time;
    }
    test_controller* content(const std::string& name, gui_rect bounds) {
        // The returned raw pointer stays valid until TearDown clears contents.
        contents.emplace_back(make_content(name, bounds, &log));
        return contents.back().get();
    }
    // Adds and shows a window at once.
    test_controller* open(const std::string& name, gui_rect bounds, int layer, int kind = gui_window_framed) {
        test_controller* c = content(name, bounds);
        // The final true shows the window as soon as it is added.
        mgr->add_window(c, layer, kind, true);
        return c;
    }
    gui_floating_window_controller* window(gui_widget_controller* c) { return mgr->window_of(c); }
    gui_floating_window_frame* frame(gui_widget_controller* c) { return window(c)->m_frame; }
    // Names follow the order of the desktop's m_windows list.
    std::vector<std::string> order() {
        std::vector<std::string> out;
        for (gui_floating_window_controller* w : desktop->m_windows) out.push_back(w->m_content->m_name);
        return out;
    }
    // The desktop's children by name, the barrier as "barrier".
    std::vector<std::string> children() {
        std::vector<std::string> out;
        // A child that is neither the barrier nor a listed window's frame adds nothing, so the
        // result can be shorter than m_children.
        for (gui_widget* c : desktop->m_children) {
            if (c == desktop->m_barrier) {
                out.push_back("barrier");
                continue;
            }
            for (gui_floating_window_controller* w : desktop->m_windows)
                if (w->m_frame == c) out.push_back(w->m_content->m_name);
        }
        return out;
    }
    void frame_at(double t, gui_rect r = {0, 0, 800, 600}) {
        // The clock is set before the frame so that anything timed inside it sees t; the default
        // rect matches the 800 x 600 main window.
        ktim().running_time = t;
        gui_do_frame(r);
    }
    int press(float x, float y) {
        gui_pointer_event e;
        // Each event is stamped with the current clock, so call frame_at or set running_time first
        // to control timing between presses.
        e.x = x, e.y = y, e.time = ktim().running_time;
        return gui_mouse_button(e, 1);
    }
    int drag(float x, float y) {
        gui_pointer_event e;
        e.x = x, e.y = y, e.time = ktim().running_time;
        return gui_mouse_dragged(e);
    }
    int release(float x, float y) {
        gui_pointer_event e;
        e.x = x, e.y = y, e.time = ktim().running_time;
        return gui_mouse_released(e);
    }

    double saved_time = 0;
    std::unique_ptr<gui_floating_window_mgr> mgr;
    gui_desktop_widget* desktop = nullptr;
    std::vector<std::unique_ptr<test_controller>> contents;
    recording_listener listener;
    event_log log;
};

// The program's main window, 800 x 600 at {0, 0, 800, 600} in interface units.
class windowed_desktop_fixture : public desktop_fixture, protected real_main_window {
protected:
    void SetUp() override {
        start_video();
        // If starting video skipped or failed the test, the base SetUp never runs.
        if (IsSkipped() || HasFatalFailure()) return;
        // At scale 1 the main window's bounds are expected to come out exactly {0, 0, 800, 600} in
        // interface units.
        MACIBM_screen().ui_scale = 1.0f;
        gui_rect b;
        create_main(b);
        ASSERT_EQ(WMG_window_count(), 1);
        ASSERT_EQ(b, (gui_rect{0, 0, 800, 600}));
        desktop_fixture::SetUp();
    }
    void TearDown() override {
        // Mirrors the early return in SetUp: when started is false, neither the base TearDown nor
        // stop_video runs.
        if (!started) return;
        desktop_fixture::TearDown();
        stop_video();
    }
};
