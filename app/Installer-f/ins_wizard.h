#pragma once
// Wizards: ordered steps that the main window shows one at a time. Each frame the
// current step fills a fresh page record and answers where to go; the driver below
// carries out every move between steps, without any widget of its own, so that
// the main window only draws the page and forwards its buttons.
#include <cstddef>
#include <string>
#include <vector>

#include "core/utils/result_code.h"

class gui_widget_controller;
class wizard_collection;
class wizard_func;

// Where a navigation leads: a step of any wizard, quit the installer (1), start
// the simulator and end the installer (3), or nowhere (null: a disabled button).
class wizard_target {
public:
    constexpr wizard_target() = default;
    constexpr wizard_target(std::nullptr_t) {}
    constexpr wizard_target(wizard_func* step) : m_code(step ? code_step : code_null), m_step(step) {}

    static constexpr wizard_target quit() { return wizard_target(code_quit); }
    static constexpr wizard_target run_sim() { return wizard_target(code_run_sim); }

    bool is_null() const { return m_code == code_null; }
    bool is_quit() const { return m_code == code_quit; }
    bool is_run_sim() const { return m_code == code_run_sim; }
    // The step, or null for the other targets.
    wizard_func* step() const { return m_step; }

    friend bool operator==(const wizard_target&, const wizard_target&) = default;

private:
    enum code_t { code_null = 0, code_quit = 1, code_step = 2, code_run_sim = 3 };
    constexpr explicit wizard_target(code_t c) : m_code(c) {}
    code_t m_code = code_null;
    wizard_func* m_step = nullptr;
};

// Why a navigation happens.
enum wizard_cause {
    wizard_cause_cancel = 0,  // Cancel or the quit command
    wizard_cause_back = 1,
    wizard_cause_next = 2,    // Next or a choice button
    wizard_cause_frame = 3,   // the step's own per-frame answer; never asks confirm_leave
};

// How many step rows and choice buttons the main window has.
inline constexpr int wizard_shown_rows = 10;

// What a step shows this frame. It arrives reset before every call of go.
struct wizard_page {
    std::string title;
    std::string text;           // the message; its area shows only when not empty
    wizard_target back;         // null disables Back
    wizard_target next;         // null disables Next; quit turns Next into "Quit" and disables Cancel
    float progress = -1;        // 0 to 1; the progress row shows only above 0
    std::string progress_text;  // the line above the progress bar
    int show_settings = 0;
    std::vector<std::string> choice_labels;
    std::vector<wizard_target> choice_targets;  // same index as the label

    void reset() { *this = wizard_page(); }

    // The page as the main window shows it.
    bool shows_message() const { return !text.empty(); }
    bool shows_progress() const { return progress > 0; }
    bool back_enabled() const { return !back.is_null(); }
    bool next_enabled() const { return !next.is_null(); }
    bool next_quits() const { return next.is_quit(); }
    bool cancel_enabled() const { return !next_quits(); }
    bool shows_settings() const { return show_settings != 0 && !next_quits(); }
    // Choice button i (0 to 9) shows while i is below the number of labels; only
    // the first wizard_shown_rows labels have a button.
    bool shows_choice(int i) const;
    std::string choice_label(int i) const;         // "" beyond the labels
    wizard_target choice_target(int i) const;      // null beyond the targets
};

// A step. Derived steps override go and whichever hooks they need.
class wizard_func {
public:
    // english_title is translated now, once: titles keep the language of the
    // moment the step was built.
    wizard_func(wizard_collection* owner, const std::string& english_title, const std::string& label);
    virtual ~wizard_func();
    wizard_func(const wizard_func&) = delete;
    wizard_func& operator=(const wizard_func&) = delete;

    // Fills the page and answers the step itself to stay, or another target to
    // move on at once. Never null.
    virtual wizard_target go(wizard_page& page) = 0;
    // The body screen, owned by the main window from then on; null when none.
    virtual gui_widget_controller* create_screen();
    // Asked on every entry: the step to show instead, or the step itself.
    virtual wizard_func* resolve();
    // Called when the step is left for any target, and before quitting.
    virtual void on_leave();
    // Asked before a move the user caused (never for wizard_cause_frame); 0 refuses.
    virtual int confirm_leave(int cause);
    // Nonzero makes previous_step pass over this step.
    virtual int skip_when_going_back();

    // The step's own neighbours in its wizard (what back and next normally hold).
    wizard_func* previous() const;
    wizard_target next() const;
    // A failure: records it in the wizard and answers the wizard's last step,
    // which shows the outcome. A zero code is recorded as a failure all the same.
    wizard_target fail(result_code code, const std::string& text);

    wizard_collection* owner;
    std::string title;  // translated
    std::string label;  // English, for the log
};

// A wizard: owns its steps, in order.
class wizard_collection {
public:
    // owner: the step that Back from the first step leads to (null for the first
    // wizard of start-up).
    explicit wizard_collection(wizard_func* owner = nullptr);
    virtual ~wizard_collection();
    wizard_collection(const wizard_collection&) = delete;
    wizard_collection& operator=(const wizard_collection&) = delete;

    // The step after the given one; quit after the last; null when not ours.
    wizard_target next_step(const wizard_func* step) const;
    // The nearest earlier step that does not ask to be skipped; owner from the
    // first step or when all earlier ones skip; null when not ours.
    wizard_func* previous_step(const wizard_func* step) const;
    // The last step, which shows the outcome; null for an empty wizard.
    wizard_func* last_step() const;

    wizard_func* owner;
    std::vector<wizard_func*> steps;
    result_code error_code = 0;
    std::string error_text;
};

// Start-up: follows the first step's resolve chain, logging
// "Starting installer... opening wizard step" with each step's label, and answers
// the step to show.
wizard_func* wizard_resolve_at_startup(wizard_func* first);

// What a navigation did, for the main window to finish it.
enum class wizard_move {
    none,     // no target, the current step again, or a step that refused
    quit,     // set the quit flag
    run_sim,  // start the simulator; the step that was left stays current
    moved,    // a new current step: replace the body screen by its create_screen
};

// The main window's wizard state without its widgets: the current step, the
// titles of its wizard's steps, the page, and every navigation.
class ins_wizard_driver {
public:
    // first: the step to show, already resolved; never null.
    explicit ins_wizard_driver(wizard_func* first);

    wizard_func* current() const { return m_current; }
    const wizard_page& page() const { return m_page; }
    const std::vector<std::string>& step_titles() const { return m_titles; }
    int current_index() const { return m_index; }  // -1 when not among the titles

    // Step rows (i from 0 to wizard_shown_rows - 1).
    bool shows_step_row(int i) const {
        return i >= 0 && i < wizard_shown_rows && static_cast<size_t>(i) < m_titles.size();
    }
    std::string step_row_title(int i) const { return shows_step_row(i) ? m_titles[static_cast<size_t>(i)] : ""; }
    bool is_current_row(int i) const { return i >= 0 && i == m_index; }
    bool shows_check(int i) const { return i >= 0 && i < wizard_shown_rows && i < m_index; }

    // Once a frame: the step titles, a fresh page, go, and the move it asks for.
    wizard_move frame();
    // Any move: ask the step (unless the cause is wizard_cause_frame), leave it,
    // then quit, start the simulator, or enter the target through its resolve
    // chain, logging each change of title.
    wizard_move navigate(wizard_target target, int cause);

    // The buttons and the quit command.
    wizard_move back() { return navigate(m_page.back, wizard_cause_back); }
    // Next to quit ends at once: no question and no on_leave.
    wizard_move next();
    wizard_move choose(int index) { return navigate(m_page.choice_target(index), wizard_cause_next); }
    // Cancel and the quit command: the step may refuse; otherwise it is left.
    wizard_move cancel();
    // A quit that asks nobody (SIGTERM, the harness's quit): the current step is left
    // as on Cancel, without its question, unless a move to quit already left it.
    void leave_for_quit();
    // A move to quit was made: the step was left, and go is not called again.
    bool quitting() const { return m_quitting; }

private:
    wizard_move quit();

    wizard_func* m_current;
    bool m_quitting = false;
    wizard_page m_page;
    std::vector<std::string> m_titles;
    int m_index = -1;
};
