#pragma once
// The installer's main window: the current wizard step shown as a page (the list
// of its wizard's steps on the left; title, message, choices, progress and the
// step's body screen on the right; Cancel, Back and Next along the bottom; the
// settings button at the top). It owns the wizard driver and carries out what each
// navigation asks for: swap the body screen, quit, or start the simulator.
#include <string>

#include "app/Installer-f/ins_wizard.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/ui/cmnd.h"

class ins_layout_builder;

// Widget ids of the main window.
enum : int {
    ins_main_body_placeholder = 0,
    ins_main_message_squisher = 1,
    ins_main_step_row_first = 2,       // squisher and title text of row i: 2 + i
    ins_main_check_first = 13,         // check icon squisher of row i: 13 + i
    ins_main_row_switcher_first = 27,  // row i: 27 + i
    ins_main_row_current_first = 38,   // the current look of row i: 38 + i
    ins_main_row_other_first = 49,     // the other look of row i: 49 + i
    ins_main_choice_first = 60,        // choice i: 60 + i
    ins_main_progress_slider = 71,
    ins_main_progress_squisher = 72,
    ins_main_cancel = 73,
    ins_main_settings = 74,
    ins_main_back_switcher = 76,
    ins_main_back = 77,
    ins_main_back_disabled = 78,
    ins_main_next_switcher = 79,
    ins_main_next = 80,
    ins_main_next_disabled = 81,
};

class ins_ui_main : public gui_layout_widget_controller, public cmnd_handler {
public:
    // first: the step to show, already resolved (wizard_resolve_at_startup).
    explicit ins_ui_main(wizard_func* first);
    ~ins_ui_main() override;

    void update() override;
    bool key_char(int c, int k, int flags) override;
    void get_text(int id, std::string& out) override;
    float get_value(int id) override;
    void run_command(int id) override;
    bool is_command_enabled(int id) override;
    // The quit command (the window's close request and its key binding).
    void begin(int index) override;

    // Any move through the driver, then what it asks of the window.
    void navigate(wizard_target target, int cause);
    // The program ends without being asked through the window: the current step's
    // way out runs as on Cancel, without its question.
    void leave_for_quit() { m_driver.leave_for_quit(); }

    wizard_func* current() const { return m_driver.current(); }
    const ins_wizard_driver& driver() const { return m_driver; }
    gui_widget_controller* body_screen() const { return m_body; }

private:
    void add_step_row(ins_layout_builder& b, int i);
    void add_step_row_look(ins_layout_builder& b, int i, int id, int color, int text_style);
    void carry_out(wizard_move move);
    void enter_screen();
    // Mirrors of the page's texts for the bound text widgets.
    void copy_page_texts();
    // Asks for a new picture when what the page shows differs from the last frame's.
    void note_page_shown();

    ins_wizard_driver m_driver;
    gui_widget_controller* m_body = nullptr;
    std::string m_title, m_text, m_progress_text;
    std::string m_page_shown;
};

// Opens a controller as a floating window of width x height pixels on the layer,
// centred on the main application window and fading in; it takes the keyboard
// focus when the floating-window manager is the root controller.
void show_popup_window(gui_widget_controller* controller, int width, int height, int layer);

// For the entry point: makes the floating-window manager the root controller,
// builds the main window over the step (already resolved), opens it as a floating
// window filling the application window and gives it the keyboard focus.
ins_ui_main* ins_open_main_window(wizard_func* first);

// How target 3 starts the simulator; tests replace it. The default launches
// install_folder() + the simulator's executable name and shuts down on success.
struct ins_ui_main_hooks {
    std::string (*sim_executable_name)() = nullptr;  // null: the product name
    // null: FILE_launch_and_quit with saving on. A hook logs its own failure.
    int (*launch)(const std::string& path) = nullptr;
};
ins_ui_main_hooks& ins_get_ui_main_hooks();
