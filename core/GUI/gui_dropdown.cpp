/*
 * A dropdown control: a face showing the provider's selected entry and a popup window, in the
 * popup layer, listing the provider's entries as radio buttons grouped under the dropdown.
 * Clicking the face opens or closes the popup; choosing an entry tells the provider and closes it.
 * The popup's controller takes the focus while open and, on Escape, sends a postcard that the
 * dropdown's receive answers by closing. Entries are rebuilt at draw time when the provider
 * reports a change, and the popup is placed under the face and kept inside the host window.
 */
#include "core/GUI/gui_dropdown.h"

#include <algorithm>
#include <cmath>

#include "core/GUI/gui_button.h"
#include "core/GUI/gui_decorators.h"
#include "core/GUI/gui_desktop.h"
#include "core/GUI/gui_dispatch.h"
#include "core/GUI/gui_layout.h"
#include "core/GUI/gui_layout_builder.h"
#include "core/GUI/gui_nine_slice.h"
#include "core/GUI/gui_scroll.h"
#include "core/GUI/gui_text_widgets.h"
#include "core/OGL/OGL_font.h"
#include "core/ui/window_mgr.h"

namespace {

// Room the popup keeps from the host window's top and bottom edges.
constexpr int popup_margin = 40;
// The face's text starts this far in and stops short of the arrow by the rest.
constexpr int text_left = 8;
constexpr int arrow_room = 33;
constexpr int cursor_button = 18;  // "mc_button"

}  // namespace

popup_outer_container_controller::popup_outer_container_controller(UTL_listener* dropdown)
    : gui_widget_controller("Dropdown popup outer WC"), m_postcard(dropdown, 0, 0) {}

// 27 is the Escape key code; only its key-down closes the popup, and every key is answered true.
bool popup_outer_container_controller::key_char(int, int k, int flags) {
    if (k == 27 && (flags & gui_mod_key_down)) m_postcard.send();
    return true;
}

popup_outer_container_widget::popup_outer_container_widget(UTL_listener* dropdown)
    : gui_widget(-1, nullptr, 0), m_postcard(dropdown, 0, 0) {}

gui_dropdown::gui_dropdown(int id, const std::string& closed_image, const std::string& open_image,
                           const std::string& bottom_cap_image, gui_dropdown_provider* provider, gui_widget* parent,
                           const gui_text_style& text_style, bool owns_provider, const std::string& entry_image,
                           const gui_text_style& entry_text_style)
    : gui_widget(id, parent, 0),
      m_provider(provider),
      m_entry_text_style(entry_text_style),
      m_entry_image(entry_image),
      m_closed_image(closed_image),
      m_open_image(open_image),
      m_bottom_cap_image(bottom_cap_image),
      m_text_style(text_style),
      m_owns_provider(owns_provider ? 1 : 0) {
    m_catcher_provider = new gui_mouse_catcher_provider_perpetual_denier;
    m_popup = new popup_outer_container_controller(this);

    // The builder opens seven containers: the outer widget, the inner packer, the mouse catcher,
    // the packer holding options and bottom cap, the focus subgroup, the scroll area and the
    // options column.
    gui_layout_builder b(m_popup, &gui_default_skin, 1.0f);
    b.push_container(new popup_outer_container_widget(this));
    m_popup_inner = static_cast<gui_packer*>(b.begin_packer("Popup inner container"));
    b.pack_fill();
    m_catcher = static_cast<gui_mouse_catcher*>(b.begin_mouse_catcher(m_catcher_provider));
    b.begin_packer("Options and bottom cap container");
    b.pack_bottom();
    if (!m_bottom_cap_image.empty()) b.add_image(m_bottom_cap_image, 3, 4, 1.0f, 0, 0);
    b.pack_fill();
    b.begin_focus_subgroup();
    m_popup_scroller = b.begin_scroll_area_ex(0, 1, "");
    m_options = static_cast<gui_row_col*>(b.begin_column(3, 3, "Popup options container"));
    // Closes those seven, so b.m_top is the outer widget again.
    for (int i = 0; i < 7; ++i) b.end_container();
    m_popup->set_root_widget(b.m_top);

    rebuild_items();
}

gui_dropdown::~gui_dropdown() {
    if (m_owns_provider) delete m_provider;
    m_provider = nullptr;
    // The popup tree outlives this object until the end of the frame: nothing in it
    // may reach the providers that go now.
    if (m_catcher) m_catcher->m_provider = nullptr;
    delete m_catcher_provider;
    m_catcher_provider = nullptr;
    // The entries live in the popup tree, which outlives this object, so their pointer back to the
    // dropdown as radio group is cleared.
    for (gui_widget* w : m_entries)
        if (auto* r = dynamic_cast<gui_radio_button*>(w)) r->m_radios = nullptr;
    gui_floating_window_mgr& windows = gui_floating_windows();
    // Only a registered popup is hidden; one never opened has no window.
    if (windows.has_window(m_popup)) windows.show_window(m_popup, false, 0, 0.0f);
    gui_widget_controller::delete_later(m_popup);
}

bool gui_dropdown::is_popup_open() const {
    const gui_floating_window_mgr& windows = gui_floating_windows();
    return windows.has_window(m_popup) && windows.is_window_visible(m_popup);
}

gui_rect gui_dropdown::face_rect() {
    int w = 0, ih = 0;
    gui_control_image_size(m_closed_image, w, ih);
    // Centres the closed image's height in the bounds: bounds 0 to 30 and an image 20 high give a
    // face from 5 to 25.
    const int c = m_bounds.bottom + (m_bounds.top - m_bounds.bottom - ih) / 2;
    return {m_bounds.left, c, m_bounds.right, c + ih};
}

std::string gui_dropdown::selected_text() {
    std::string out;
    if (!m_provider) return out;
    // A selection outside the list (none, say) shows nothing rather than asking
    // the provider for an entry it does not have.
    const int index = m_provider->selected_item(m_id);
    if (index >= 0 && index < m_provider->item_count(m_id)) m_provider->item_text(out, m_id, index);
    return out;
}

void gui_dropdown::rebuild_items() {
    for (gui_widget* w : m_entries) {
        // Called while the entry still has its parent, since gui_owning_controller walks up
        // through parents.
        gui_set_command_parent(w, gui_owning_controller(w));
        w->set_parent(nullptr);
        delete w;
    }
    m_entries.clear();

    const int count = m_provider ? m_provider->item_count(m_id) : 0;
    for (int i = 0; i < count; ++i) {
        std::string t;
        m_provider->item_text(t, m_id, i);
        gui_widget* entry;
        // A separator still takes its index, so each radio's id stays the provider's item index.
        if (t == "-") {
            entry = new gui_image(m_options, 0, 3, 1, 1.0f, 0, true,
                                  new gui_simple_image_provider("dropdown_popup_separator.png"));
        } else {
            auto* r = new gui_radio_button(m_options, m_entry_image, "focus_res_square.png", 0, i, true, this,
                                           m_entry_text_style, false, true);
            r->m_label_align = 0;
            r->m_min_width_floor = 10;
            r->m_label_inset = 10;
            r->invalidate_min_sizes();
            // An empty label would leave the entry without a line of text to size it by.
            r->set_all_labels_and_color(t.empty() ? std::string(6, ' ') : t, m_entry_text_style.text_color);
            r->m_visibility = 1.0f;
            entry = r;
        }
        m_entries.push_back(entry);
    }

    // A popup never opened has nothing to place.
    if (gui_floating_windows().has_window(m_popup)) place_popup();
    // The widest entry may have changed, and with it the face's minimum width.
    gui_invalidate(this, gui_dirty_min_width);
}

void gui_dropdown::open_popup() {
    gui_floating_window_mgr& windows = gui_floating_windows();
    if (!windows.has_window(m_popup)) {
        // The popup is registered once, on its first opening, and reused after.
        windows.add_window(m_popup, gui_popup_layer, gui_window_plain, true);
        windows.set_window_state(m_popup, gui_window_covering, -1);
    }
    place_popup();
    windows.show_window(m_popup, true, 0, 0.0f);
    // The focus lets key_char hear Escape.
    gui_take_focus(m_popup);
}

void gui_dropdown::close_popup() {
    gui_floating_window_mgr& windows = gui_floating_windows();
    if (windows.has_window(m_popup)) windows.close_window(m_popup, 0);
}

void gui_dropdown::place_popup() {
    const int all = gui_dirty_layout | gui_dirty_child_layout | gui_dirty_min_width | gui_dirty_min_height;
    // The new entries must be measured again before popup_rect reads the minimum sizes.
    gui_invalidate(m_popup_scroller, all);
    gui_invalidate(m_options, all);
    gui_set_bounds(m_popup_inner, popup_rect());
}

gui_rect gui_dropdown::popup_rect() {
    const int w = m_popup_inner->get_min_width();
    const int h = m_popup_inner->get_min_height(w);
    const int c = face_rect().bottom;
    // The popup hangs below the face, left-aligned, at least as wide as the dropdown.
    gui_rect r{m_bounds.left, c - h, m_bounds.left + std::max(m_bounds.right - m_bounds.left, w), c};

    gui_rect host;
    const WMG_window_pair found = WMG_window_for_rect_center(m_bounds, &host);
    // Outside every window there are no edges to keep the popup within.
    if (!found.first && !found.second) return r;

    auto shift = [&r](int dx, int dy) {
        r.left += dx, r.right += dx;
        r.bottom += dy, r.top += dy;
    };
    // A popup too wide for the host is aligned with the host's left edge.
    if (r.left < host.left) shift(host.left - r.left, 0);
    else if (r.right > host.right) shift(host.right - r.right, 0);

    // Example: host 0 to 600, a popup 700 high from -200 to 500 is shifted up 240 to 40..740, then
    // its top is cut to 560.
    const int lo = host.bottom + popup_margin, hi = host.top - popup_margin;
    if (r.bottom < lo) shift(0, lo - r.bottom);
    else if (r.top > hi) shift(0, hi - r.top);
    r.bottom = std::max(r.bottom, lo);
    r.top = std::min(r.top, hi);
    return r;
}

// Every message, the Escape postcard included, closes the popup.
void gui_dropdown::receive(int64_t, int64_t, UTL_broadcaster*) { close_popup(); }

bool gui_dropdown::is_radio_enabled(int, int) { return true; }

void gui_dropdown::select_radio(int, int id) {
    // id is the provider's item index, as the entries were numbered.
    if (m_provider) m_provider->select_item(m_id, id);
    close_popup();
}

int gui_dropdown::selected_radio(int) { return m_provider ? m_provider->selected_item(m_id) : -1; }

void gui_dropdown::get_text(std::string& out) { out = selected_text(); }

void gui_dropdown::draw(OGL_draw_list& dl, const gui_rect& r, const gui_rect&) {
    // A change is picked up at the next draw, open popup included.
    if (m_provider && m_provider->items_changed(m_id)) rebuild_items();

    const gui_rect face = face_rect();
    gui_nine_slice_request q;
    q.x0 = r.left, q.y0 = face.bottom, q.x1 = r.right, q.y1 = face.top;
    q.col = 0, q.row = 0, q.cols = 1, q.rows = 1;
    q.h_mode = 3, q.v_mode = 1, q.fit = 0;
    gui_draw_nine_slice_ex(is_popup_open() ? m_open_image : m_closed_image, q, 56, 1.0f);

    if (OGL_font* f = m_text_style.get_font()) {
        const float y = f->centered_baseline(static_cast<float>(r.bottom), static_cast<float>(r.top));
        // The text is fitted between the left inset and the arrow: on a face 200 wide it gets 159.
        gui_draw_styled_text_fitted(m_text_style, static_cast<float>(r.left + text_left), y, selected_text(), 0.0f,
                                    static_cast<float>(r.right - r.left - text_left - arrow_room), 0, 1.0f);
    }

    if (gui_is_focused_leaf(this)) gui_draw_focus_frame(dl, m_bounds, get_focus_image(), -1);
}

gui_event_result gui_dropdown::mouse_down(float x, float y, int, int) {
    const gui_rect f = face_rect();
    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
    // Every edge counts as inside; a press elsewhere is still handled, so the dropdown takes the
    // capture.
    if (ix >= f.left && ix <= f.right && iy >= f.bottom && iy <= f.top) {
        if (is_popup_open()) close_popup();
        else open_popup();
    }
    return gui_handled;
}

// A cancelled press, such as a drag handed over, closes the popup.
void gui_dropdown::mouse_cancel(int) { close_popup(); }

gui_event_result gui_dropdown::cursor_at(float, float, int& cursor) {
    // The button cursor shows only while hovered and closed.
    if (!is_hovered() || is_popup_open()) return gui_not_handled;
    cursor = cursor_button;
    return gui_handled;
}

void gui_dropdown::min_width(int& out) {
    int w = 0, h = 0;
    gui_control_image_size(m_closed_image, w, h);
    out = w;
    OGL_font* f = m_text_style.get_font();
    if (!f || !m_provider) return;
    const int count = m_provider->item_count(m_id);
    for (int i = 0; i < count; ++i) {
        std::string t;
        m_provider->item_text(t, m_id, i);
        // Rounded up, so that the longest entry fits the face without being shortened.
        out = std::max(out, static_cast<int>(std::ceil(f->measure_string(t))) + text_left + arrow_room);
    }
}

void gui_dropdown::min_height_for_width(int, int& out) {
    int w = 0;
    // The height is the closed image's, whatever the width.
    gui_control_image_size(m_closed_image, w, out);
}
