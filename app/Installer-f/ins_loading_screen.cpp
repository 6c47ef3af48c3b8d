/*
 * Builds the loading screen's layout and holds its status, progress, tip and advertisement lines,
 * which the layout reads back by id through get_text and get_value. ins_draw_loading_screen makes
 * the single screen on its first call and stores the new status. It then makes the screen the root
 * controller in the alert panel's screen mode for one modal frame, and afterwards restores the
 * previous mode and root.
 */
#include "app/Installer-f/ins_loading_screen.h"

#include "app/Installer-f/ins_layout_builder.h"
#include "core/GUI/gui_frame.h"
#include "core/ui/MACIBM_screen.h"
#include "core/ui_modal/modal_screen.h"
#include "core/utils/product_identity.h"

namespace {
// The id of the line that get_text answers with the installer's name.
constexpr int name_text_id = 17;
}  // namespace

ui_screen_loading::ui_screen_loading(bool) : gui_layout_widget_controller("Loading screen") {
    ins_layout_builder b(this);
    b.begin_named_packer("image_background_screenshot_ins.png", 4, "Loading screen bg image");
    b.pack_bottom();
    b.begin_column(3, 1, "Bottom container");
    b.add_solid_background(41, 0.8f);
    b.set_margins_and_spacing(40, 16, 40, 16, 16);  // left, bottom, right, top
    b.add_text(name_text_id, 3);
    // The status line and the bar are bound to m_status and m_progress, so set_progress updates
    // them without a rebuild.
    b.add_provided_text(bind_string(&m_status, false), 3);
    // A text id of -1 puts no text under the bar.
    b.add_progress_bar(bind_ratio(&m_progress), -1);
    b.end_container();
    b.end_container();
    b.attach_root();
}

void ui_screen_loading::set_progress(const std::string& status, float fraction) {
    m_status = status;
    m_progress = fraction;
}

void ui_screen_loading::set_tip_lines(const std::string& a, const std::string& b, const std::string& c,
                                      const std::string& d) {
    m_tip_lines = {a, b, c, d};
}

void ui_screen_loading::set_advertisement_lines(const std::vector<std::string>& lines) {
    m_advertisement_lines = lines;
}

void ui_screen_loading::get_text(int id, std::string& out) {
    out.clear();
    if (id == name_text_id) {
        out = product_identity::installer_name();
    } else if (id >= 12 && id <= 15) {
        const size_t i = static_cast<size_t>(id - 12);
        if (i < m_advertisement_lines.size()) out = m_advertisement_lines[i];
    }
}

float ui_screen_loading::get_value(int id) {
    // m_tip_lines always holds four entries, so ids 7 to 10 index it directly: 1 when that tip
    // line is set, 0 when it is empty.
    if (id >= 7 && id <= 10) return m_tip_lines[static_cast<size_t>(id - 7)].empty() ? 0.0f : 1.0f;
    if (id >= 12 && id <= 15) {
        const size_t i = static_cast<size_t>(id - 12);
        return i < m_advertisement_lines.size() && !m_advertisement_lines[i].empty() ? 1.0f : 0.0f;
    }
    return 0.0f;
}

namespace {
ui_screen_loading*& the_screen() {
    static ui_screen_loading* screen = nullptr;  // kept for the rest of the run
    return screen;
}
}  // namespace

ui_screen_loading* ins_loading_screen() { return the_screen(); }

void ins_draw_loading_screen(const std::string& text, float fraction) {
    // Created once and never deleted.
    if (!the_screen()) the_screen() = new ui_screen_loading(false);
    ui_screen_loading* screen = the_screen();
    screen->set_progress(text, fraction);
    const int mode = MACIBM_screen().screen_mode;
    gui_widget_controller* previous = gui_get_root_controller();
    // The alert panel's mode keeps the root it is given and runs no application
    // frame or run-loop tasks inside the loading frame.
    MACIBM_set_screen_mode(994, 0);
    gui_set_root_controller(screen, 1);
    const std::pair<float, float> offset = MACIBM_modal_take_state();
    MACIBM_modal_draw_frame();
    // Restores the saved screen mode, modal offset and previous root.
    MACIBM_modal_leave(mode, offset, previous);
    if (!previous) gui_set_root_controller(nullptr, 2);
}
