/*
 * Builds and runs the two modal windows of the alert call through the layout builder that the
 * application installs. The alert window shows up to five texts, held as pointers, together with a
 * button label copied into a fixed buffer. The language window lists every available language as
 * radio buttons spread over two columns. Each command on either window sets the shared dismissed
 * flag, which is how the modal screen knows to close. MACIBM_create_alert_windows makes both
 * windows once and stores them in file-scope pointers.
 */
#include "core/ui_modal/alert_windows.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/GUI/gui_layout_builder.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_shell.h"
#include "core/ui_modal/modal_screen.h"
#include "core/utils/TRN_translate.h"
#include "core/utils/alert.h"
#include "core/utils/log.h"

namespace {

// Both stay null until MACIBM_create_alert_windows succeeds, and the test teardown sets them back
// to null.
macibm_alert_wc* alert_window = nullptr;
macibm_language_wc* language_window = nullptr;

constexpr int text_style_body = 3;
// The installer's style for check boxes in a row: light text on the window's dark face.
constexpr int text_style_radio = 42;

// The installer's builder, from the hook the application installs. The caller owns it.
std::unique_ptr<gui_layout_builder> make_builder(gui_widget_controller* owner) {
    const host_gui_layout_hooks& h = host_gui_get_layout_hooks();
    return std::unique_ptr<gui_layout_builder>(h.make_builder ? h.make_builder(owner) : nullptr);
}

}  // namespace

std::string MACIBM_alert_cut_label(const std::string& label) {
    // 199 bytes leaves room for the terminator in the 200-byte m_button_label. For example, a
    // 250-byte label whose 3-byte character spans bytes 198 to 200 gives n = 199, label[199] is a
    // continuation byte, so n becomes 198.
    size_t n = std::min<size_t>(label.size(), 199);
    // Back up over continuation bytes so that no character is split.
    if (n < label.size())
        while (n > 0 && (static_cast<unsigned char>(label[n]) & 0xC0) == 0x80) --n;
    return label.substr(0, n);
}

macibm_alert_wc::macibm_alert_wc(unsigned char* dismissed)
    : gui_layout_widget_controller("MACIBM alert WC"), m_dismissed(dismissed) {
    // Runs before the build so that the button starts with the translated "Understood" label and
    // every text pointer is null.
    reset_content();
    std::unique_ptr<gui_layout_builder> b = make_builder(this);
    if (!b) return;
    const host_gui_layout_hooks& h = host_gui_get_layout_hooks();
    // The "Learn More" button is registered as command 1, which on_command treats as a request to
    // open the link.
    h.begin_centered_window(*b, TRN_translate("BE ADVISED"), std::string(), 0, TRN_translate("Learn More"), 1,
                            std::string(), -1, 70);
    b->begin_scroll_area();
    b->begin_column(3, 3, "MACIBM alert texts");
    b->set_margins_and_spacing(0, 0, 0, 0, 8);
    // Text ids 2 to 6 line up with the order of the refs array in get_text.
    for (int id = 2; id <= 6; ++id) b->add_text(id, text_style_body);
    b->end_container();
    b->end_container();
    h.end_centered_window(*b);
    b->attach_root();
}

void macibm_alert_wc::set_content(const macibm_alert_content& c) {
    // Only pointers are kept, so the content's strings must stay alive until reset_content or the
    // next set_content.
    m_text1 = c.text1;
    m_text2 = c.text2;
    m_text3 = c.text3;
    m_plain4 = c.plain4;
    m_link = c.link4;
    m_location = c.location;
    // When there is no button4, the label in place is kept; the cut guarantees at most 199 bytes
    // plus the terminator.
    if (c.button4) {
        const std::string cut = MACIBM_alert_cut_label(*c.button4);
        std::memcpy(m_button_label, cut.data(), cut.size());
        m_button_label[cut.size()] = 0;
    }
}

void macibm_alert_wc::reset_content() {
    m_text1 = m_text2 = m_text3 = m_plain4 = m_location = m_link = nullptr;
    const std::string cut = MACIBM_alert_cut_label(TRN_translate("Understood"));
    std::memcpy(m_button_label, cut.data(), cut.size());
    m_button_label[cut.size()] = 0;
}

void macibm_alert_wc::on_command(int id) {
    // Every command clears the content and dismisses; only command 1 also opens the link, and only
    // while a link is set.
    if (id == 1 && m_link) MACIBM_shell_open(*m_link);
    reset_content();
    if (m_dismissed) *m_dismissed = 1;
}

bool macibm_alert_wc::on_key(int code, int flags) {
    if (!(flags & gui_mod_key_down)) return false;
    if (code != 13 && code != 27 && code != 187) return false;
    on_command(0);
    return true;
}

bool macibm_alert_wc::key_char(int c, int k, int flags) {
    // The answer keys are tried first; any other key goes to the base controller.
    return on_key(k, flags) || gui_layout_widget_controller::key_char(c, k, flags);
}

void macibm_alert_wc::get_text(int id, std::string& text) {
    if (id == 0) {
        text = m_button_label;
        return;
    }
    const std::string* const refs[] = {m_text1, m_text2, m_text3, m_plain4, m_location};
    // Ids 1 and above 6, and null entries, leave text unchanged.
    if (id >= 2 && id <= 6 && refs[id - 2]) text = *refs[id - 2];
}

float macibm_alert_wc::get_value(int id) { return id == 1 && m_link ? 1.0f : 0.0f; }

macibm_language_wc::macibm_language_wc(unsigned char* dismissed)
    : gui_layout_widget_controller("MACIBM language WC"), m_dismissed(dismissed) {
    // This clears the shared flag when the window is built; the alert constructor never touches
    // it.
    if (m_dismissed) *m_dismissed = 0;
    const std::vector<int> languages = TRN_get_available_languages();
    const int n = static_cast<int>(languages.size());
    std::unique_ptr<gui_layout_builder> b = make_builder(this);
    if (!b) return;
    const host_gui_layout_hooks& h = host_gui_get_layout_hooks();
    h.begin_centered_window(*b, TRN_translate("SELECT LANGUAGE"), TRN_translate("Set Language"), 1, std::string(), -1,
                            std::string(), -1, 70);
    b->begin_filled_row(3, "Language radio button columns");
    // k is n/2 rounded up: with 5 languages, k = 3, so the left column shows indices 0 to 2 and
    // the right shows 3 and 4. With none, both columns are empty.
    const int k = (n + 1) / 2;
    for (int column = 0; column < 2; ++column) {
        b->set_weight(50);
        b->begin_column(3, 0, "Languages radio column");
        b->set_margins_and_spacing(0, 0, 0, 0, 4);
        for (int i = column == 0 ? 0 : k; i < (column == 0 ? k : n); ++i)
            b->add_radio_button(TRN_get_language_name(languages[static_cast<size_t>(i)]), 0,
                                languages[static_cast<size_t>(i)], text_style_radio, "focus_res_radio.png");
        b->end_container();
    }
    b->end_container();
    h.end_centered_window(*b);
    b->attach_root();
}

void macibm_language_wc::on_command(int) {
    // The choice was already stored by set_radio, so a command only has to dismiss.
    if (m_dismissed) *m_dismissed = 1;
}

int macibm_language_wc::get_radio(int) { return MACIBM_system_info().language; }

void macibm_language_wc::set_radio(int, int value) { MACIBM_system_info().language = value; }

void MACIBM_create_alert_windows() {
    // A second call does nothing once the alert window exists.
    if (alert_window) return;
    const host_gui_layout_hooks& h = host_gui_get_layout_hooks();
    // Without all three hooks, nothing is created and both accessors keep returning null.
    if (!h.make_builder || !h.begin_centered_window || !h.end_centered_window) {
        log_printf(log_warning, "SYS", "No layout for the alert windows: alerts stay in message boxes.");
        return;
    }
    // Both windows point at the same dismissed flag.
    alert_window = new macibm_alert_wc(&MACIBM_alert_dismissed());
    language_window = new macibm_language_wc(&MACIBM_alert_dismissed());
}

macibm_alert_wc* MACIBM_alert_window() { return alert_window; }
macibm_language_wc* MACIBM_language_window() { return language_window; }

void MACIBM_destroy_alert_windows_for_tests() {
    delete alert_window;
    delete language_window;
    alert_window = nullptr;
    language_window = nullptr;
}
