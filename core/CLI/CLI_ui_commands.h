#pragma once
// The commands that drive the user interface as a user would: waits for a screen
// or a text, clicks found by text, clicks at a point, check boxes, typing, named
// keys and shortcuts, random typing and popping a floating window out.
//
// Widget and controller pointers held across frames are borrowed from the toolkit
// and looked up in the live tree again before every use: a widget that is gone by
// then ends the command with a failure report instead of being touched.
#include <memory>
#include <string>
#include <vector>

#include <llvm/ADT/SmallVector.h>

#include "core/CLI/CLI_commands.h"

class gui_widget;
class gui_widget_controller;
class gui_edit_text;

struct cli_special_key_entry {
    std::string name;
    int character = 0;
    int flags = 0;  // shift 1, alt 2, ctrl 4
};

// Sorted by name in byte order.
const std::vector<cli_special_key_entry>& cli_special_key_table();

struct cli_key_event {
    int character = 0;
    int key_code = 0;
    int flags = 0;
    bool operator==(const cli_key_event&) const = default;
};
using cli_key_events = llvm::SmallVector<cli_key_event, 8>;

// --- Searches (depth first from the root controller, each node before its children) ---
std::vector<gui_widget*> CLI_find_widgets_by_text(const std::string& text);
std::vector<gui_widget_controller*> CLI_find_controllers_by_name(const std::string& name);
std::vector<gui_edit_text*> CLI_find_text_boxes_by_label(const std::string& text);
gui_widget_controller* CLI_floating_ancestor(gui_widget_controller* controller);
// The widget is still part of the root controller's widget tree.
bool CLI_widget_is_live(const gui_widget* widget);

// --- Key events ---------------------------------------------------------------------
// The most keys one press or mash command types: each takes two frames, so this is
// about eleven minutes of typing. A larger count is refused, not built.
inline constexpr int CLI_max_key_events = 10000;

cli_key_events CLI_text_key_events(const std::string& text, CLI_output_pipe* pipe);
// name: a key's name in any letter case, or the beginning of exactly one key's name.
// Empty for a count above CLI_max_key_events.
cli_key_events CLI_special_key_events(const std::string& name, int count);
// Empty (and nothing printed) for a length above CLI_max_key_events.
cli_key_events CLI_random_key_events(CLI_output_pipe* pipe, int length);

// Base 10, held within the int range; INT_MIN for anything that is not wholly a number.
int CLI_parse_int(const std::string& text);

// --- Commands -------------------------------------------------------------------------
class cli_wait_screen : public cli_await_predicate {
public:
    cli_wait_screen(CLI_output_pipe* pipe, const CLI_words& words);
};

class cli_wait_text : public cli_await_predicate {
public:
    cli_wait_text(CLI_output_pipe* pipe, const CLI_words& words);
};

class cli_click : public CLI_command {
public:
    cli_click(CLI_output_pipe* pipe, const CLI_words& words);
    void step() override;
    bool is_done() override;
    virtual void find_targets() = 0;
    virtual void click_point(gui_widget* target, double& x, double& y) = 0;

    // Ends the command with a failure: a widget it was about to use is gone.
    void report_gone();

    std::string m_text;
    llvm::SmallVector<gui_widget*, 2> m_candidates;
    gui_widget* m_target = nullptr;
    double m_point[2] = {0, 0};
    bool m_released = false;
    bool m_settling = false;
    // Set by the posted release when its widget was gone by the time it ran.
    std::shared_ptr<bool> m_release_lost;
};

class cli_click_text : public cli_click {
public:
    cli_click_text(CLI_output_pipe* pipe, const CLI_words& words);
    void find_targets() override;
    void click_point(gui_widget* target, double& x, double& y) override;
};

// "check" and "uncheck" (or any beginning of either word).
class cli_checkbox : public cli_click {
public:
    cli_checkbox(CLI_output_pipe* pipe, const CLI_words& words);
    void find_targets() override;
    void click_point(gui_widget* target, double& x, double& y) override;
    bool m_check = true;
};

class cli_click_raw : public CLI_command {
public:
    cli_click_raw(CLI_output_pipe* pipe, const CLI_words& words);
    void step() override;
    bool is_done() override;
    double m_x = 0, m_y = 0, m_duration = 0;
    double m_release_time = -1;
};

class cli_keyboard : public CLI_command {
public:
    cli_keyboard(CLI_output_pipe* pipe, const CLI_words& words) : CLI_command(pipe, words) {}
    void step() override;
    bool is_done() override { return m_done; }
    // A count above CLI_max_key_events: the first step reports the failure.
    void refuse_count(const std::string& typed);

    cli_key_events m_events;
    size_t m_next = 0;
    bool m_key_down = false;
    bool m_done = false;
    std::string m_refused_count;  // the count as typed when refused, or empty
};

class cli_type : public cli_keyboard {
public:
    cli_type(CLI_output_pipe* pipe, const CLI_words& words);
};

class cli_special_key : public cli_keyboard {
public:
    cli_special_key(CLI_output_pipe* pipe, const CLI_words& words);
};

class cli_mash_keyboard : public cli_keyboard {
public:
    cli_mash_keyboard(CLI_output_pipe* pipe, const CLI_words& words);
};

void CLI_pop_out(CLI_output_pipe* pipe, const CLI_words& words);

// The rows of these commands, in the order "help" lists them: the waits, then (after
// the expectation rows) the clicks, typing, keys and pop_out.
void CLI_register_ui_wait_rows();
void CLI_register_ui_command_rows();
