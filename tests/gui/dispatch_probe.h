/*
 * Provides probe widgets that write each pointer, wheel and gesture call as a formatted line into
 * a shared event_log. Each probe has m_ fields that set what it returns. A clicker probe runs its
 * owning controller's command on release. A probe_controller logs capture, release and command
 * calls into the same log. With dispatch_fixture, a test calls make_screen to install a 400 x 300
 * root probe, feeds in events built by at, and compares the log. TearDown clears pointers and
 * resets every active gesture, so each test starts clean.
 */
#pragma once
// Widgets and a controller that write every pointer call into one log, and a
// fixture that starts each test with clean pointers and a settable clock.
#include <memory>
#include <string>

#include "core/GUI/gui_dispatch.h"
#include "core/GUI/gui_gesture.h"
#include "core/ui/ktim.h"
#include "core/utils/printf_string.h"
#include "tests/gui/gui_test_util.h"

// %g drops trailing zeros, so x 10 and y 2.5 print as "10,2.5".
inline std::string xy(float x, float y) { return printf_string("%g,%g", static_cast<double>(x), static_cast<double>(y)); }

class probe : public gui_widget {
public:
    probe(const std::string& name, gui_widget* parent, gui_rect bounds, event_log* log, int flags = 0, int id = -1)
        : gui_widget(id, parent, flags), m_name(name), m_log(log) {
        // Bounds are set after the base constructor, because gui_widget takes only id, parent and
        // flags.
        m_bounds = bounds;
    }
    bool accepts_focus() override { return false; }
    gui_event_result mouse_down(float x, float y, int p, int clicks) override {
        note(printf_string("down %s %s p%d #%d", m_name.c_str(), xy(x, y).c_str(), p, clicks));
        return m_down;
    }
    gui_event_result mouse_drag(float x, float y, int p) override {
        note(printf_string("drag %s %s p%d", m_name.c_str(), xy(x, y).c_str(), p));
        return m_drag;
    }
    void mouse_up(float x, float y, int p) override {
        note(printf_string("up %s %s p%d", m_name.c_str(), xy(x, y).c_str(), p));
    }
    void mouse_cancel(int p) override { note(printf_string("cancel %s p%d", m_name.c_str(), p)); }
    void mouse_moved(float, float) override { note("moved " + m_name); }
    gui_event_result wheel(float, float, int clicks) override {
        note(printf_string("wheel %s %d", m_name.c_str(), clicks));
        return m_wheel;
    }
    gui_event_result help_text(float, float, std::string& out) override {
        // Scribbles even when it has nothing to say: the dispatch must undo that.
        out = m_help.empty() ? "scribble" : m_help;
        return m_help.empty() ? gui_not_handled : gui_handled;
    }
    gui_event_result cursor_at(float, float, int& cursor) override {
        // Writes 99 when no cursor is set, so a test can show that the dispatch throws away output
        // from a handler that did not handle the call.
        cursor = m_cursor < 0 ? 99 : m_cursor;
        return m_cursor < 0 ? gui_not_handled : gui_handled;
    }
    void gesture_event(int p, int kind, const gui_pointer_event& e) override {
        note(printf_string("gesture %s p%d k%d %s", m_name.c_str(), p, kind, xy(e.x, e.y).c_str()));
    }
    void gesture_cancelled(int p) override { note(printf_string("gesture_cancelled %s p%d", m_name.c_str(), p)); }
    bool allows_gesture(gui_gesture_recognizer*) override { return m_allows_gestures; }
    void note(const std::string& s) {
        if (m_log) m_log->push_back(s);
    }

    std::string m_name;
    event_log* m_log;
    // By default a press is not handled, a drag is handled and a wheel is not handled; tests
    // change these to steer the dispatch.
    gui_event_result m_down = gui_not_handled;
    gui_event_result m_drag = gui_handled;
    gui_event_result m_wheel = gui_not_handled;
    std::string m_help;
    int m_cursor = -1;
    bool m_allows_gestures = true;
};

// Like a button: follows the drag, and a release inside its rectangle runs its command.
class clicker : public probe {
public:
    using probe::probe;
    gui_event_result mouse_drag(float x, float y, int p) override {
        probe::mouse_drag(x, y, p);
        // The test is half-open: with left 0 and right 100, x 99.5 is inside and x 100 is outside;
        // vertically, bottom counts as inside and top does not.
        m_inside = x >= m_bounds.left && x < m_bounds.right && y >= m_bounds.bottom && y < m_bounds.top;
        return gui_handled;
    }
    void mouse_up(float x, float y, int p) override {
        probe::mouse_up(x, y, p);
        // m_inside starts true, so a press and release with no drag runs the command, and only the
        // last drag position decides; the widget's m_id is the command id.
        if (m_inside) gui_owning_controller(this)->run_command(m_id);
    }
    bool m_inside = true;
};

class probe_controller : public gui_widget_controller {
public:
    probe_controller(const std::string& name, event_log* log) : gui_widget_controller(name), m_log(log) {}
    // Unlike probe, these methods write through m_log without a null check, so a log must be
    // passed in.
    void widget_captured(int id) override { m_log->push_back(printf_string("%s captured %d", m_name.c_str(), id)); }
    void widget_released(int id) override { m_log->push_back(printf_string("%s released %d", m_name.c_str(), id)); }
    void run_command(int id) override { m_log->push_back(printf_string("%s run %d", m_name.c_str(), id)); }
    event_log* m_log;
};

// Brace order follows the event's field order: x, y, pointer, then 1 and the current clock as
// time.
inline gui_pointer_event at(float x, float y, int pointer = 0) { return {x, y, pointer, 1, ktim().running_time}; }

class dispatch_fixture : public gui_fixture {
protected:
    void SetUp() override {
        gui_reset_pointers();
        ktim().running_time = 100.0;
        // Both clocks are fixed so event times match from one test to the next.
        ktim().simulated_time = 0.0;
    }
    void TearDown() override {
        gui_fixture::TearDown();
        screen.reset();
        gui_reset_pointers();
        while (!gui_active_gestures().empty()) gui_gesture_reset(*gui_active_gestures().begin());
    }
    // A root controller whose root widget covers 400 x 300.
    probe* make_screen() {
        screen = std::make_unique<probe_controller>("screen", &log);
        // The root probe has id 1 and no flags, and its lines go to the same log as the
        // controller's.
        auto* root = new probe("root", nullptr, {0, 0, 400, 300}, &log, 0, 1);
        screen->set_root_widget(root);
        gui_set_root_controller(screen.get(), 2);
        return root;
    }

    event_log log;
    std::unique_ptr<probe_controller> screen;
};
