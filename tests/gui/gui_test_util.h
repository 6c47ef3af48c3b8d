/*
 * A widget and a controller that answer from public fields and record the toolkit's calls, and a
 * fixture that resets global toolkit state after each test. Both write to an event_log only when
 * one was passed, so several objects can share one log and its order shows the order of the calls.
 * gui_fixture's TearDown drops the root controller, leaves every open frame and ends one more
 * frame.
 */
#pragma once
// Widgets and controllers that record what the toolkit tells them, and a fixture
// that leaves no root controller, focus root or queued work behind.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_widget.h"
#include "core/GUI/gui_widget_controller.h"

using event_log = std::vector<std::string>;

// Each override answers from a public field the test sets directly (m_accepts, m_allows_children,
// m_takes_keys, m_cursor), and the counters show how often the toolkit called in.
class test_widget : public gui_widget {
public:
    test_widget(const std::string& name, gui_widget* parent, int flags = 0, int id = -1, event_log* log = nullptr)
        : gui_widget(id, parent, flags), m_name(name), m_log(log) {}
    // Logging in the destructor lets a test see when the toolkit deleted a child, relative to the
    // other logged calls.
    ~test_widget() override {
        if (m_log) m_log->push_back("delete " + m_name);
    }
    bool accepts_focus() override { return m_accepts; }
    bool allows_child_focus() override { return m_allows_children; }
    void focus_lost() override {
        ++m_focus_lost;
        if (m_log) m_log->push_back("focus_lost " + m_name);
    }
    // Every character is recorded whether or not it is taken; only the return value tells the
    // toolkit that the key was consumed.
    bool key_char(int c, int, int) override {
        m_keys += static_cast<char>(c);
        return m_takes_keys;
    }
    // With m_cursor negative the widget declines and leaves cursor untouched.
    gui_event_result cursor_at(float, float, int& cursor) override {
        if (m_cursor < 0) return gui_not_handled;
        cursor = m_cursor;
        return gui_handled;
    }
    // m_on_layout lets a test run its own code at the moment the toolkit lays this widget out.
    void layout_children() override {
        ++m_layouts;
        if (m_on_layout) m_on_layout();
    }
    void min_width(int& out) override {
        ++m_min_width_calls;
        out = 40;
    }
    // The height falls as the width grows, so a test can tell which width was passed: 40 gives 25,
    // and a width of 0 or less is treated as 1 and gives 1000.
    void min_height_for_width(int width, int& out) override {
        ++m_min_height_calls;
        out = 1000 / (width > 0 ? width : 1);
    }

    std::string m_name;
    event_log* m_log;
    bool m_accepts = false;
    bool m_allows_children = true;
    int m_focus_lost = 0;
    std::string m_keys;  // what reached key_char
    bool m_takes_keys = false;
    int m_cursor = -1;  // the cursor cursor_at answers; -1 not handled
    int m_layouts = 0;
    std::function<void()> m_on_layout;
    int m_min_width_calls = 0;
    int m_min_height_calls = 0;
};

// A widget that takes the focus, like a button.
inline test_widget* make_button(const std::string& name, gui_widget* parent, int id = -1, event_log* log = nullptr) {
    auto* b = new test_widget(name, parent, 0, id, log);
    b->m_accepts = true;
    return b;
}

// Every callback goes through note, which writes only when a log was given, so a controller made
// without one runs silently.
class test_controller : public gui_widget_controller {
public:
    test_controller(const std::string& name, event_log* log = nullptr) : gui_widget_controller(name), m_log(log) {}
    ~test_controller() override { note("delete " + m_name); }
    void activated(bool) override { note("activated " + m_name); }
    void deactivated(bool) override { note("deactivated " + m_name); }
    void will_delete() override { note("will_delete " + m_name); }
    void update() override {
        note("update " + m_name);
        // m_on_update runs after the note, so anything it logs appears after the update entry.
        if (m_on_update) m_on_update();
    }
    void post_frame() override { note("post_frame " + m_name); }
    void focus_lost() override { note("focus_lost " + m_name); }
    // Only the id in m_value_id (7 unless a test changes it) gets m_value or m_text; any other id
    // gets 0 or an empty string.
    float get_value(int id) override { return id == m_value_id ? m_value : 0.0f; }
    void get_text(int id, std::string& out) override { out = id == m_value_id ? m_text : std::string(); }
    void note(const std::string& s) {
        if (m_log) m_log->push_back(s);
    }

    event_log* m_log;
    std::function<void()> m_on_update;
    int m_value_id = 7;
    float m_value = 0.0f;
    std::string m_text;
};

class gui_fixture : public ::testing::Test {
protected:
    // Dropping the root first, then popping nested frames until gui_frame_nesting is zero, then
    // ending a frame leaves the next test with no root, no open frame and nothing queued.
    void TearDown() override {
        gui_set_root_controller(nullptr, 1);
        while (gui_frame_nesting() > 0) gui_frame_leave();
        gui_end_frame();
    }
};
