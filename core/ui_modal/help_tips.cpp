/*
 * Shows a help tip near a resting pointer, as a text box plus a small arrow, both floating
 * windows. help_tip_step runs once per frame. It waits until the pointer has rested and keys have
 * been quiet, looks the text up once per showing, and registers both windows the first time a tip
 * shows. After that it only places them and fades them in or out. help_tip_place sizes the box
 * from help_tip_wc's measurements and puts the arrow at the pointer's x. override_text lasts for
 * one step only.
 */
#include "core/ui_modal/help_tips.h"

#include <algorithm>
#include <cmath>

#include "core/GUI/gui_desktop.h"
#include "core/GUI/gui_dispatch.h"
#include "core/GUI/gui_floating_window.h"
#include "core/GUI/gui_layout_builder.h"
#include "core/GUI/gui_scroll.h"
#include "core/OGL/OGL_font.h"
#include "core/ui/input_state.h"
#include "core/ui/ktim.h"
#include "core/ui/window_mgr.h"

// Compared with tip_text by content, so a real tip text equal to it would be looked up again on
// every frame it shows.
const char* const help_tip_unlooked = "\n\n\n\n\n\n\n\n\n";

namespace {

constexpr int tip_style = 47;
constexpr int tip_layer = gui_popup_layer;
// A tip shows only once the pointer has been still for more than rest_seconds and no key has been
// pressed for more than key_quiet_seconds. Showing and hiding both fade over fade_seconds.
constexpr float rest_seconds = 1.0f, key_quiet_seconds = 3.0f;
constexpr float fade_seconds = 0.5f;

// Registration, placement and closing all go through this, so they always reach the same manager.
gui_floating_window_mgr& windows_of(help_tip_manager& m) { return m.windows ? *m.windows : gui_floating_windows(); }

}  // namespace

help_tip_wc::help_tip_wc() : gui_layout_widget_controller("Help tip WC") {
    // Read before the layout is built; the two size methods measure with this style's font.
    gui_get_text_style(tip_style, &m_style);
    gui_layout_builder b(this, &gui_default_skin, 1.0f);
    b.begin_packer("Help tip outer packer");
    b.set_packer_spacing(8, 4);
    b.add_rounded_background(4, 56, 1.0f);
    b.pack_fill();
    // Bound to m_text, so the text help_tip_step writes there is the text the box shows.
    b.add_provided_text(bind_string(&m_text, false), tip_style);
    b.end_container();
    b.attach_root();
}

help_tip_wc::~help_tip_wc() = default;

// Example: a text measuring 250.3 gives ceil 251 and a width of 267. A text measuring 600 wraps at
// 300, giving 316 if it takes three lines or fewer and 416 otherwise.
float help_tip_wc::preferred_width() {
    OGL_font* f = m_style.get_font();
    if (!f) return 16.0f;
    const float w = std::ceil(f->measure_string(m_text));
    if (w < 300.0f) return w + 16.0f;
    return f->count_lines(m_text, 300.0f) <= 3 ? 316.0f : 416.0f;
}

float help_tip_wc::height_for_width(float width) {
    OGL_font* f = m_style.get_font();
    if (!f) return 8.0f;
    // Wraps at 16 less than the width, so a 316 box counts lines at 300. Example: 3 lines of
    // height 14 give 50.
    return static_cast<float>(f->count_lines(m_text, width - 16.0f)) * f->line_height() + 8.0f;
}

help_tip_anchor_wc::help_tip_anchor_wc() : gui_layout_widget_controller("Help tip anchor WC") {
    gui_layout_builder b(this, &gui_default_skin, 1.0f);
    b.begin_packer("Help tip outer packer");
    b.pack_fill();
    // The switcher's choice comes from get_value, which returns m_inverted: id 0 is the plain
    // image, id 1 the inverted one.
    b.begin_switcher(0);
    b.add_image("help_tip_anchor.png", 4, 4, 1.0f, 0, 0);
    b.set_id(0);
    b.add_image("help_tip_anchor_inverted.png", 4, 4, 1.0f, 0, 0);
    b.set_id(1);
    b.end_container();
    b.end_container();
    b.attach_root();
}

help_tip_manager::help_tip_manager()
    : tip_text(help_tip_unlooked), window(new help_tip_wc), anchor(new help_tip_anchor_wc) {}

help_tip_manager::~help_tip_manager() {
    // The windows name their contents: take them out before the contents go.
    gui_floating_window_mgr& w = windows_of(*this);
    // Windows are registered only on a first showing, so a manager that never showed a tip has
    // nothing to close.
    if (w.has_window(window)) w.close_window(window, 0);
    if (w.has_window(anchor)) w.close_window(anchor, 0);
    delete window;
    delete anchor;
}

help_tip_manager& help_tips() {
    // Never destroyed: the floating-window manager it registers with is not either.
    static help_tip_manager* m = new help_tip_manager;
    return *m;
}

void help_tip_place(help_tip_manager& m) {
    const input_state& in = get_input_state();
    const float px = in.pointer_ui_x, py = in.pointer_ui_y;
    gui_rect b{0, 0, 0, 0};
    const WMG_window_pair under = WMG_window_at_point(px, py, &b);
    // With no window under the pointer, the whole visible area bounds the tip.
    if (!under.first && !under.second) WMG_visible_bounds(b);
    const float w = m.window->preferred_width();
    const float h = m.window->height_for_width(w);

    // y grows toward top, so "above" puts the box over the pointer when that leaves a 10-unit
    // margin under b.top.
    const bool above = static_cast<float>(b.top) - h - 10.0f >= py;
    const float gap = above ? 8.0f : 20.0f;
    float x = px - w / 2.0f;
    // Centred on the pointer, then kept 10 inside the bounds, with the left edge winning. Example:
    // px 20, w 136, left 0 gives x -48, clamped to 10.
    if (static_cast<float>(b.left) + 10.0f > x) x = static_cast<float>(b.left) + 10.0f;
    else x = std::min(static_cast<float>(b.right) - w - 10.0f, x);
    float y = above ? py + gap : py - h - gap;
    if (static_cast<float>(b.bottom) + 10.0f > y) y = static_cast<float>(b.bottom) + 10.0f;
    else y = std::min(static_cast<float>(b.top) - h - 10.0f, y);

    const gui_rect box{static_cast<int>(x), static_cast<int>(y), static_cast<int>(x + w), static_cast<int>(y + h)};
    gui_floating_window_mgr& mgr = windows_of(m);
    mgr.set_window_rect(m.window, box);

    const float left4 = static_cast<float>(box.left) + 4.0f;
    // The 10-wide arrow is centred on the pointer but kept at least 4 from the box's left edge and
    // 4 from its right edge. Example: box 10..146, px 20: 15 lies between 14 and 132, so the arrow
    // starts at 15.
    const float a = left4 > px - 5.0f ? left4 : std::min(static_cast<float>(box.right) - 10.0f - 4.0f, px - 5.0f);
    // The arrow sits on the box edge facing the pointer: overlapping the bottom 4 units when
    // above, on the top edge when below.
    const int ay = above ? box.bottom - 4 : box.top;
    m.anchor->m_inverted = above ? 0 : 1;
    const int ax = static_cast<int>(a);
    mgr.set_window_rect(m.anchor, gui_rect{ax, ay, ax + 10, ay + 4});
}

void help_tip_step(help_tip_manager& m) {
    input_state& in = get_input_state();
    const float now = static_cast<float>(ktim().running_time.load());
    // Set by on_key_down for each key press; key releases don't count.
    if (in.key_pressed) m.last_key_time = now;
    // Example: pointer still since 10.0, key at 9.0, now 11.2. The rest of 1.2 passes, but the key
    // quiet time of 2.2 does not, so no tip shows.
    const bool show = now - in.pointer_activity_time > rest_seconds && now - m.last_key_time > key_quiet_seconds;
    gui_floating_window_mgr& mgr = windows_of(m);
    if (show) {
        // Looked up only on the first shown frame after a hide. If the lookup leaves the sentinel,
        // the frame's override_text is used, even when empty.
        if (m.tip_text == help_tip_unlooked) {
            gui_tooltip_at(in.pointer_ui_x, in.pointer_ui_y, m.tip_text);
            if (m.tip_text == help_tip_unlooked) m.tip_text = m.override_text;
        }
        m.window->m_text = m.tip_text;
        // An empty text shows nothing, and it stays empty, without a new lookup, until the tip
        // hides.
        if (!m.tip_text.empty()) {
            if (!mgr.has_window(m.window)) {
                mgr.add_window(m.window, tip_layer, gui_window_framed, false);
                mgr.add_window(m.anchor, tip_layer, gui_window_framed, false);
                mgr.set_window_flags(m.window, gui_window_free_placement);
                mgr.set_window_flags(m.anchor, gui_window_free_placement);
            }
            // Placed again on every shown frame, after the text is copied, so the size matches the
            // text.
            help_tip_place(m);
            mgr.show_window(m.window, true, gui_fade_dissolve, fade_seconds);
            mgr.show_window(m.anchor, true, gui_fade_dissolve, fade_seconds);
        }
    } else {
        // Going back to the sentinel makes the next showing look its text up again.
        m.tip_text = help_tip_unlooked;
        if (mgr.has_window(m.window)) {
            mgr.show_window(m.window, false, gui_fade_dissolve, fade_seconds);
            mgr.show_window(m.anchor, false, gui_fade_dissolve, fade_seconds);
        }
    }
    // The override lasts one frame: set it before each step call.
    m.override_text.clear();
}
