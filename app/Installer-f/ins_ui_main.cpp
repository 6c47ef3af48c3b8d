/*
 * Builds and drives the installer's main window. The constructor lays out a fixed frame: header,
 * step rows, title, message, choice buttons, progress bar and Back/Next/Cancel, plus a placeholder
 * into which the current step's own screen is embedded. Each frame, update lets the wizard driver
 * run its step, copies the page record's texts into the bound strings, asks for a redraw only when
 * the page changed, and carries out the move the driver returned. The layout's callbacks read that
 * page record. Buttons, keys and the quit command all go back through the driver, and carry_out
 * acts on its answer.
 */
#include "app/Installer-f/ins_ui_main.h"

#include "app/Installer-f/ins_layout_builder.h"
#include "app/Installer-f/ins_ui_settings.h"
#include "app/Installer-f/utils/ins_state.h"
#include "core/GUI/gui_commander.h"
#include "core/GUI/gui_desktop.h"
#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_layout.h"
#include "core/files/FILE_utils.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_picture.h"
#include "core/utils/TRN_translate.h"
#include "core/utils/log.h"
#include "core/utils/printf_string.h"
#include "core/utils/product_identity.h"

namespace {

// Key codes compared in key_char, and style and colour indexes handed to the layout builder.
enum : int {
    key_return = 13,
    key_escape = 27,
    key_enter = 187,
    style_title = 29,
    style_body = 7,
    style_current_row = 43,
    style_other_row = 11,
    color_face = 43,
    color_current_row = 42,
    color_other_row = 40,
};

const char* const separator = "separator_hor_tight.png";

// Tests whether id lies in a block of count ids starting at first, by default one id per shown
// wizard row.
bool in_range(int id, int first, int count = wizard_shown_rows) { return id >= first && id < first + count; }

}  // namespace

// One hooks record for the process, built on first use. carry_out reads its simulator name and
// launch hooks.
ins_ui_main_hooks& ins_get_ui_main_hooks() {
    static ins_ui_main_hooks h;
    return h;
}

// The layout is built before enter_screen, so that the body placeholder exists for the first
// step's screen. The window also takes over the quit command.
ins_ui_main::ins_ui_main(wizard_func* first) : gui_layout_widget_controller("Installer UI main"), m_driver(first) {
    ins_layout_builder b(this);
    b.begin_packer("Installer stack outer container");
    b.add_solid_background(color_face, 1.0f);
    b.pack_left();
    b.add_horizontal_spacer(18);
    b.pack_right();
    b.add_horizontal_spacer(18);

    b.pack_top();
    b.begin_packer("Top row");
    b.pack_right();
    // The squisher and the button share the id ins_main_settings, which get_value answers with
    // shows_settings().
    b.begin_squisher(ins_main_settings);
    // Its sheet holds the normal, pressed and hovered looks.
    b.add_image_button("button_settings_gray.png", ins_main_settings, false, true);
    b.set_help_text(TRN_translate("Open the installer options"));
    b.end_container();
    b.pack_left();
    b.begin_row_with_margins(gui_align_left, gui_align_top, 0, 18, 0, 8, 0, "Step inner container");
    b.add_image("logo_ins.png", 1, 1, 1.0f, 0, 0);
    b.end_container();
    b.end_container();
    b.pack_top();
    b.add_placard(separator);
    b.pack_top();
    b.add_vertical_spacer(8);

    b.pack_bottom();
    b.begin_column(gui_align_fill, gui_align_fill, "Stack bottom");
    b.set_margins_and_spacing(0, 0, 0, 18, 8);
    b.add_placard(separator);
    b.begin_packer("Bottom buttons");
    b.pack_left();
    b.add_tertiary_button(TRN_translate("Cancel Installation"), ins_main_cancel, 100, 15);
    b.pack_left();
    b.add_horizontal_spacer(8);
    b.pack_right();
    // The switcher shows whichever child id get_value returns, enabled Next or disabled Next.
    b.begin_switcher(ins_main_next_switcher);
    b.add_minor_text_button(ins_main_next, true, 100, 15);
    b.set_focus_image("focus_res_minor.png");
    b.add_minor_text_button(ins_main_next_disabled, true, 100, 15);
    b.end_container();
    b.pack_right();
    b.add_horizontal_spacer(8);
    b.pack_right();
    b.begin_switcher(ins_main_back_switcher);
    b.add_tertiary_button(TRN_translate("Back"), ins_main_back, 100, 15);
    b.set_focus_image("focus_res_tertiary_glow_only.png");
    b.add_tertiary_button(TRN_translate("Back"), ins_main_back_disabled, 100, 15);
    b.end_container();
    b.end_container();
    b.end_container();

    b.pack_fill();
    b.begin_filled_row(gui_align_fill, "Installer left/right columns");
    b.set_margins_and_spacing(0, 8, 0, 8, 40);
    b.set_weight(1.0f);
    b.begin_column(gui_align_fill, gui_align_top, "Steps list");
    // Each row's ids are its index added to the first id of each block, which is how get_text and
    // get_value find the row.
    for (int i = 0; i < wizard_shown_rows; ++i) add_step_row(b, i);
    b.end_container();

    b.set_weight(3.0f);
    b.begin_packer("Body container");
    b.pack_top();
    b.begin_column(gui_align_fill, gui_align_top, "Body container");
    // The bound strings are refilled by copy_page_texts every frame.
    b.add_provided_text(bind_string(&m_title, false), style_title);
    b.begin_squisher(ins_main_message_squisher);
    b.begin_row_with_margins(gui_align_fill, gui_align_fill, 0, 8, 0, 16, 0, "Msg 1 frame");
    b.add_provided_text(bind_string(&m_text, false), style_body);
    b.end_container();
    b.end_container();
    // Each choice button takes its label from get_text and its visibility from get_value, both
    // keyed by the offset from ins_main_choice_first.
    for (int w = ins_main_choice_first; w < ins_main_choice_first + wizard_shown_rows; ++w) {
        b.begin_squisher(w);
        b.begin_row_with_margins(gui_align_left, gui_align_top, 0, 0, 0, 8, 0, "Btn frame");
        b.add_minor_text_button(w, false, 270, 10);
        b.end_container();
        b.end_container();
    }
    b.end_container();
    b.pack_bottom();
    b.begin_squisher(ins_main_progress_squisher);
    b.begin_column(gui_align_fill, gui_align_bottom, "Progress bar");
    b.add_provided_text(bind_string(&m_progress_text, false), style_body);
    b.add_vertical_spacer(8);
    // The slider's value is the page's progress, read through get_value.
    b.add_slider(this, nullptr);
    b.set_id(ins_main_progress_slider);
    b.end_container();
    b.end_container();
    b.pack_fill();
    b.add_wc_placeholder(ins_main_body_placeholder);
    b.end_container();
    b.end_container();

    b.end_container();
    b.attach_root();

    // cmnd_quit is routed to begin, which cancels through the driver.
    get_cmnd_table().set_handler(cmnd_quit, this);
    enter_screen();
}

ins_ui_main::~ins_ui_main() {
    // The quit handler is cleared only if this window still owns it.
    if (get_cmnd_table().at(cmnd_quit).owner == this) get_cmnd_table().set_handler(cmnd_quit, nullptr);
}

void ins_ui_main::add_step_row(ins_layout_builder& b, int i) {
    b.begin_squisher(ins_main_step_row_first + i);
    b.begin_row_with_margins(gui_align_fill, gui_align_fill, 0, 0, 0, 8, 0, "Step inner container");
    // The switcher picks between the current and the other look of the row; get_value returns the
    // id of the look to show.
    b.begin_switcher(ins_main_row_switcher_first + i);
    add_step_row_look(b, i, ins_main_row_current_first + i, color_current_row, style_current_row);
    add_step_row_look(b, i, ins_main_row_other_first + i, color_other_row, style_other_row);
    b.end_container();
    b.end_container();
    b.end_container();
}

void ins_ui_main::add_step_row_look(ins_layout_builder& b, int i, int id, int color, int text_style) {
    b.begin_row_with_margins(gui_align_fill, gui_align_fill, 10, 12, 10, 12, 0, "Step inner container");
    b.set_id(id);
    b.add_rounded_background(4, color, 1.0f);
    b.begin_packer("Step text");
    b.pack_left();
    b.begin_squisher(ins_main_check_first + i);
    b.add_image("icon_check_sm.png", 1, 1, 1.0f, 0, 0);
    b.end_container();
    b.pack_fill();
    b.begin_row_with_margins(gui_align_fill, gui_align_top, 0, 4, 0, 4, 0, "Wizard step label");
    b.add_text(ins_main_step_row_first + i, text_style);
    b.set_text_align(1);
    b.end_container();
    b.end_container();
    b.end_container();
}

void ins_ui_main::copy_page_texts() {
    const wizard_page& p = m_driver.page();
    m_title = p.title;
    m_text = p.text;
    m_progress_text = p.progress_text;
}

void ins_ui_main::update() {
    // The driver's frame runs the current step, which fills the page record.
    const wizard_move move = m_driver.frame();
    // The page the step filled in this frame, whatever its answer did next.
    copy_page_texts();
    note_page_shown();
    carry_out(move);
}

void ins_ui_main::note_page_shown() {
    // Progress reaches the page only through the record the step fills each frame:
    // what it shows changed, the frame draws.
    const wizard_page& p = m_driver.page();
    std::string shown = p.title;
    // Fields are joined with NUL separators, so that different splits cannot match. For example,
    // title "ab" with text "" differs from title "a" with text "b". %a prints progress exactly, so
    // any change shows.
    for (const std::string* t : {&p.text, &p.progress_text}) shown += '\0' + *t;
    shown += printf_string("%c%a %d %d %d %d", '\0', static_cast<double>(p.progress), p.show_settings,
                           p.back_enabled(), p.next_enabled(), p.next_quits());
    for (const std::string& c : p.choice_labels) shown += '\0' + c;
    if (shown == m_page_shown) return;
    m_page_shown = std::move(shown);
    // Only a change asks for a redraw, so an unchanged page does not redraw every frame.
    MACIBM_invalidate_picture();
}

void ins_ui_main::navigate(wizard_target target, int cause) { carry_out(m_driver.navigate(target, cause)); }

void ins_ui_main::carry_out(wizard_move move) {
    switch (move) {
        case wizard_move::none: return;
        case wizard_move::quit: MACIBM_quit(); return;
        case wizard_move::run_sim: {
            const ins_ui_main_hooks& h = ins_get_ui_main_hooks();
            // Without a name hook, the product name is used, and the path is the install folder
            // followed by that name.
            const std::string name = h.sim_executable_name ? h.sim_executable_name()
                                                            : get_product_identity().product_name;
            const std::string path = install_folder() + name;
            // On success the program ends inside the launch; the step that was left
            // stays current and decides in its next frame whether to try again.
            // A launch hook logs its own failure, so that one attempt gives one line.
            if (h.launch) {
                h.launch(path);
            } else if (FILE_launch_and_quit(path, std::string(), true) != 0) {
                log_printf(log_error, "WIZ", "The simulator could not be started: %s", log_escaped(path).c_str());
            }
            return;
        }
        // A move to another step swaps the embedded screen.
        case wizard_move::moved: enter_screen(); return;
    }
}

void ins_ui_main::enter_screen() {
    // The old screen is unembedded and handed to delete_later. A step that creates no screen
    // leaves the placeholder empty.
    if (m_body) {
        unembed_child(ins_main_body_placeholder, m_body);
        delete_later(m_body);
        m_body = nullptr;
    }
    if (gui_widget_controller* screen = m_driver.current()->create_screen()) {
        embed_child(ins_main_body_placeholder, screen);
        m_body = screen;
    }
}

bool ins_ui_main::key_char(int c, int k, int flags) {
    if (flags & gui_mod_key_down) {
        int command = -1;
        // Return and Enter act as Next, and Escape as Back, on key-down. A disabled command
        // returns false without passing the key to the base class.
        if (k == key_return || k == key_enter) command = ins_main_next;
        if (k == key_escape) command = ins_main_back;
        if (command >= 0) {
            if (!is_command_enabled(command)) return false;
            run_command(command);
            return true;
        }
    }
    return gui_layout_widget_controller::key_char(c, k, flags);
}

// Ids outside the handled ranges get an empty string.
void ins_ui_main::get_text(int id, std::string& out) {
    out.clear();
    const wizard_page& p = m_driver.page();
    if (in_range(id, ins_main_step_row_first))
        out = m_driver.step_row_title(id - ins_main_step_row_first);
    else if (in_range(id, ins_main_choice_first))
        out = p.choice_label(id - ins_main_choice_first);
    else if (id == ins_main_next)
        out = p.next_quits() ? TRN_translate("Quit") : TRN_translate("Continue");
}

float ins_ui_main::get_value(int id) {
    const wizard_page& p = m_driver.page();
    if (id == ins_main_message_squisher) return p.shows_message() ? 1.0f : 0.0f;
    if (in_range(id, ins_main_step_row_first)) return m_driver.shows_step_row(id - ins_main_step_row_first);
    if (in_range(id, ins_main_check_first)) return m_driver.shows_check(id - ins_main_check_first);
    if (in_range(id, ins_main_row_switcher_first)) {
        // The switcher is given the id of the look to show, current or other, for row i.
        const int i = id - ins_main_row_switcher_first;
        return static_cast<float>(m_driver.is_current_row(i) ? ins_main_row_current_first + i
                                                              : ins_main_row_other_first + i);
    }
    if (in_range(id, ins_main_choice_first)) return p.shows_choice(id - ins_main_choice_first);
    if (id == ins_main_progress_slider) return p.progress;
    if (id == ins_main_progress_squisher) return p.shows_progress();
    if (id == ins_main_cancel) return p.cancel_enabled();
    if (id == ins_main_settings) return p.shows_settings();
    // The switchers are answered with the id of the child to show, enabled or disabled.
    if (id == ins_main_back_switcher) return p.back_enabled() ? ins_main_back : ins_main_back_disabled;
    if (id == ins_main_next_switcher) return p.next_enabled() ? ins_main_next : ins_main_next_disabled;
    return 0.0f;
}

bool ins_ui_main::is_command_enabled(int id) {
    const wizard_page& p = m_driver.page();
    switch (id) {
        case ins_main_cancel: return p.cancel_enabled();
        case ins_main_back:
        case ins_main_back_disabled: return p.back_enabled();
        case ins_main_next:
        case ins_main_next_disabled: return p.next_enabled();
        // Any command not tied to the page is always enabled.
        default: return true;
    }
}

void ins_ui_main::run_command(int id) {
    // Choice ids are handled before the switch, each as its index among the shown rows.
    if (in_range(id, ins_main_choice_first)) {
        carry_out(m_driver.choose(id - ins_main_choice_first));
        return;
    }
    switch (id) {
        case ins_main_cancel:
            // Enabled state is checked again because run_command is reached from any caller, not
            // only from the buttons.
            if (is_command_enabled(id)) carry_out(m_driver.cancel());
            break;
        // Settings open as a 600 by 350 popup in the modal layer.
        case ins_main_settings: show_popup_window(new ins_ui_settings(), 600, 350, gui_modal_layer); break;
        case ins_main_back:
            if (is_command_enabled(id)) carry_out(m_driver.back());
            break;
        case ins_main_next:
            if (is_command_enabled(id)) carry_out(m_driver.next());
            break;
        default: break;
    }
}

void ins_ui_main::begin(int index) {
    // Only the quit command is handled. It cancels through the driver without testing
    // cancel_enabled.
    if (index != cmnd_quit) return;
    carry_out(m_driver.cancel());
}

void show_popup_window(gui_widget_controller* controller, int width, int height, int layer) {
    gui_floating_window_mgr& mgr = gui_floating_windows();
    mgr.add_window(controller, layer, gui_window_framed, false);
    mgr.set_window_rect(controller, gui_rect{0, 0, width, height});
    mgr.set_window_state(controller, gui_window_centred, -1);
    mgr.show_window(controller, true, gui_fade_dissolve, 0.25f);
    // Focus moves to the popup only while the floating window manager is the root controller.
    if (gui_get_root_controller() == &mgr) gui_take_focus(controller);
}

ins_ui_main* ins_open_main_window(wizard_func* first) {
    gui_floating_window_mgr& mgr = gui_floating_windows();
    // The window manager becomes the root before the main window is added, filling the screen in
    // the modal layer with focus.
    gui_set_root_controller(&mgr, 0);
    auto* main = new ins_ui_main(first);
    mgr.add_window(main, gui_modal_layer, gui_window_framed, true);
    mgr.set_window_state(main, gui_window_filling, -1);
    mgr.show_window(main, true, gui_fade_plain, 0.0f);
    gui_take_focus(main);
    return main;
}
