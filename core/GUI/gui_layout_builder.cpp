/*
 * Builds a widget tree for a gui_widget_controller through begin, add, set and end calls. A stack
 * of open containers, m_open, holds the insertion point: each begin_* call creates a container as
 * a child of current() and pushes it, and each add_* call creates a leaf widget under the same
 * container. m_last names the widget just begun or added, so set_* calls that follow it style or
 * configure that widget. Other set_* calls go to the open container instead. end_container pops
 * the stack, and attach_root hands the first container begun to the owner as its root widget.
 */
#include "core/GUI/gui_layout_builder.h"

#include "core/GUI/gui_button.h"
#include "core/GUI/gui_decorators.h"
#include "core/GUI/gui_dropdown.h"
#include "core/GUI/gui_edit_text.h"
#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_image_cache.h"
#include "core/GUI/gui_layout.h"
#include "core/GUI/gui_scroll.h"
#include "core/GUI/gui_slider.h"
#include "core/GUI/gui_text_widgets.h"
#include "core/OGL/OGL_font.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/utils/alert.h"


gui_layout_builder::gui_layout_builder(gui_widget_controller* owner, const gui_skin* skin, float ui_scale)
    : m_owner(owner), m_skin(skin), m_ui_scale(ui_scale) {}

// Every builder image name goes through this, scaled by m_ui_scale, except where a caller passes a
// name as given.
std::string gui_layout_builder::scaled_image_name(const std::string& name) const {
    return gui_image_name_for_scale(name, m_ui_scale);
}

// Setting m_last makes set_id, set_help_text and the decorator calls apply to the new container
// until a child is added. Only the first container pushed becomes m_top; later ones never replace
// it.
void gui_layout_builder::push_container(gui_widget* w) {
    m_open.push_back(w);
    m_open_count = m_open.size();
    m_last = w;
    if (!m_top) m_top = w;
}

// Leaves need an open container. The add_* callers also return early when the parent comes back
// null.
gui_widget* gui_layout_builder::parent_for_leaf() {
    KSTR_ASSERT(!m_open.empty());
    return current();
}

// Answers null when the open container is not a T, after the assertion fires. Callers test for
// null, so a wrong call changes nothing.
template <class T>
T* gui_layout_builder::current_as() {
    T* t = dynamic_cast<T*>(current());
    KSTR_ASSERT(t != nullptr);
    return t;
}

// Same check against m_last, the widget most recently begun or added.
template <class T>
T* gui_layout_builder::last_as() {
    T* t = dynamic_cast<T*>(m_last);
    KSTR_ASSERT(t != nullptr);
    return t;
}

// vertical 1 makes a column and 0 a row. The new container becomes both the insertion point and
// m_last.
gui_row_col* gui_layout_builder::row_col(int vertical, int proportional, int h_align, int v_align,
                                         const std::string& name) {
    auto* rc = new gui_row_col(current(), vertical, proportional, h_align, v_align, name);
    push_container(rc);
    return rc;
}

gui_widget* gui_layout_builder::begin_column(int h_align, int v_align, const std::string& name) {
    return row_col(1, 0, h_align, v_align, name);
}

void gui_layout_builder::begin_row(int h_align, int v_align, const std::string& name) {
    begin_row_with_margins(h_align, v_align, 0, 0, 0, 0, 0, name);
}

// With fill alignment, every child added afterwards gets weight 1, because
// gui_row_col::child_added copies m_next_weight at add time. The row must already be pushed,
// because set_margins_and_spacing acts on the open container.
void gui_layout_builder::begin_row_with_margins(int h_align, int v_align, int left, int bottom, int right, int top,
                                                int spacing, const std::string& name) {
    gui_row_col* rc = row_col(0, 0, h_align, v_align, name);
    if (h_align == gui_align_fill) rc->m_next_weight = 1.0f;
    set_margins_and_spacing(left, bottom, right, top, spacing);
}

gui_widget* gui_layout_builder::begin_row_plain(int h_align, int v_align, const std::string& name) {
    return row_col(0, 0, h_align, v_align, name);
}

// Proportional and filled, with weight 1 per child until set_weight changes it.
gui_widget* gui_layout_builder::begin_filled_row(int v_align, const std::string& name) {
    gui_row_col* rc = row_col(0, 1, gui_align_fill, v_align, name);
    rc->m_next_weight = 1.0f;
    return rc;
}

gui_widget* gui_layout_builder::begin_filled_column(int h_align, const std::string& name) {
    gui_row_col* rc = row_col(1, 1, h_align, gui_align_fill, name);
    rc->m_next_weight = 1.0f;
    return rc;
}

// No background image, preset 3.
gui_widget* gui_layout_builder::begin_packer(const std::string& name) {
    auto* p = new gui_packer("", 3, current(), name);
    push_container(p);
    return p;
}

gui_widget* gui_layout_builder::begin_named_packer(const std::string& image, int preset, const std::string& name) {
    auto* p = new gui_packer(scaled_image_name(image), preset, current(), name);
    push_container(p);
    return p;
}

gui_widget* gui_layout_builder::begin_mouse_catcher(gui_mouse_catcher_provider* provider) {
    auto* c = new gui_mouse_catcher(-1, current(), provider);
    push_container(c);
    return c;
}

// Created with enabled 0, so accepts_focus stays false whatever the group holds.
gui_widget* gui_layout_builder::begin_focus_subgroup() {
    auto* g = new gui_focus_subgroup(-1, current(), m_skin->focus_image_name(), 0);
    push_container(g);
    return g;
}

// The owner is the provider whose value for id opens or collapses the squisher.
gui_widget* gui_layout_builder::begin_squisher(int id) {
    auto* s = new gui_squisher(id, current(), m_owner);
    push_container(s);
    return s;
}

// Not animated: no sliding and no swipe.
gui_widget* gui_layout_builder::begin_switcher(int id) {
    auto* s = new gui_switcher(id, m_owner, current(), false);
    push_container(s);
    return s;
}

// m_top must be set to the controller before push_container runs. Otherwise the first push would
// record the scroller as root instead of the widget that wraps it. Children go into the scroller.
gui_scroller* gui_layout_builder::begin_scroll_area_ex(int horizontal, int vertical, const std::string& /*name*/) {
    // The builder's scroll areas have no background image.
    auto* area = new gui_scroll_controller(horizontal, vertical, "", current(), m_skin);
    if (!m_top) m_top = area;
    push_container(area->scroller());
    return area->scroller();
}

gui_scroller* gui_layout_builder::begin_scroll_area() { return begin_scroll_area_ex(0, 1, ""); }

// Clearing m_last means a widget modifier called straight after end_container hits the assertion
// instead of touching the closed container.
void gui_layout_builder::end_container() {
    KSTR_ASSERT(!m_open.empty());
    if (!m_open.empty()) m_open.pop_back();
    m_open_count = m_open.size();
    m_last = nullptr;
}

// Only children added after this call get the weight, since the weight is read when a child is
// added.
void gui_layout_builder::set_weight(float weight) {
    if (gui_row_col* rc = current_as<gui_row_col>()) rc->m_next_weight = weight;
}

// Stores all four margins, scaled, on the open row or column and answers it. It answers null, with
// nothing changed, when the open container is not a gui_row_col.
gui_row_col* gui_layout_builder::row_col_with_margins(int left, int bottom, int right, int top) {
    gui_row_col* rc = current_as<gui_row_col>();
    if (!rc) return nullptr;
    rc->m_left_margin = scaled(static_cast<float>(left));
    rc->m_bottom_margin = scaled(static_cast<float>(bottom));
    rc->m_right_margin = scaled(static_cast<float>(right));
    rc->m_top_margin = scaled(static_cast<float>(top));
    return rc;
}

// Spacing comes from the margins along the main axis. For a row with scaled left 4 and right 6,
// the spacing is 10; a column uses bottom + top. The invalidation makes layout and both minimum
// sizes be computed again.
void gui_layout_builder::set_margins(int left, int bottom, int right, int top) {
    gui_row_col* rc = row_col_with_margins(left, bottom, right, top);
    if (!rc) return;
    rc->m_spacing = rc->m_vertical ? rc->m_bottom_margin + rc->m_top_margin : rc->m_left_margin + rc->m_right_margin;
    gui_invalidate(rc, gui_dirty_layout | gui_dirty_min_width | gui_dirty_min_height);
}

void gui_layout_builder::set_margins_and_spacing(int left, int bottom, int right, int top, int spacing) {
    gui_row_col* rc = row_col_with_margins(left, bottom, right, top);
    if (!rc) return;
    rc->m_spacing = scaled(static_cast<float>(spacing));
    gui_invalidate(rc, gui_dirty_layout | gui_dirty_min_width | gui_dirty_min_height);
}

// first sets the horizontal spacing and second the vertical. Unlike the margin setters, no
// invalidation is requested.
void gui_layout_builder::set_packer_spacing(int first, int second) {
    gui_packer* p = current_as<gui_packer>();
    if (!p) return;
    p->m_h_spacing = scaled(static_cast<float>(first));
    p->m_v_spacing = scaled(static_cast<float>(second));
}

// Each pack_* call sets the side given to every later child, because child_added appends
// m_next_side. The side holds until another pack_* call.
void gui_layout_builder::pack_left() {
    if (gui_packer* p = current_as<gui_packer>()) p->m_next_side = gui_side_left;
}
void gui_layout_builder::pack_bottom() {
    if (gui_packer* p = current_as<gui_packer>()) p->m_next_side = gui_side_bottom;
}
void gui_layout_builder::pack_right() {
    if (gui_packer* p = current_as<gui_packer>()) p->m_next_side = gui_side_right;
}
void gui_layout_builder::pack_top() {
    if (gui_packer* p = current_as<gui_packer>()) p->m_next_side = gui_side_top;
}
void gui_layout_builder::pack_fill() {
    if (gui_packer* p = current_as<gui_packer>()) p->m_next_side = gui_side_fill;
}

// Reparents a widget created elsewhere; a null widget is ignored.
void gui_layout_builder::add_widget(gui_widget* w) {
    gui_widget* parent = parent_for_leaf();
    if (!parent || !w) return;
    w->set_parent(parent);
    m_last = w;
}

// A spacer starts with minimum size 0 by 0, so add_spacer adds an empty slot.
gui_spacer* gui_layout_builder::new_spacer() {
    gui_widget* parent = parent_for_leaf();
    if (!parent) return nullptr;
    auto* s = new gui_spacer(parent);
    m_last = s;
    return s;
}

void gui_layout_builder::add_spacer() { new_spacer(); }

// Only the width is set; the height stays 0.
void gui_layout_builder::add_horizontal_spacer(int width) {
    if (gui_spacer* s = new_spacer()) s->m_width = scaled(static_cast<float>(width));
}

void gui_layout_builder::add_vertical_spacer(int height) {
    if (gui_spacer* s = new_spacer()) s->m_height = scaled(static_cast<float>(height));
}

void gui_layout_builder::add_wc_placeholder(int id) {
    gui_widget* parent = parent_for_leaf();
    if (!parent) return;
    m_last = new gui_wc_placeholder(id, parent);
}

// vertical is treated as a flag: any non-zero value makes a vertical slider. minimum_length is
// multiplied by m_ui_scale directly instead of going through scaled().
void gui_layout_builder::add_slider(int id, const std::string& thumb, const std::string& track,
                                    const std::string& highlighted_track, const std::string& fill,
                                    const std::string& highlighted_fill, uint8_t vertical, float minimum_length) {
    gui_widget* parent = parent_for_leaf();
    if (!parent) return;
    m_last = new gui_slider(id, m_owner, scaled_image_name(thumb), scaled_image_name(track),
                            scaled_image_name(highlighted_track), scaled_image_name(fill),
                            scaled_image_name(highlighted_fill), m_skin->focus_image_name(), vertical != 0,
                            minimum_length * m_ui_scale, 0.4f, false, parent, false);
}

// Values come from the given provider, not the owner, and the widget id is -1.
void gui_layout_builder::add_graph_slider(gui_controls_provider* provider, const std::string& background,
                                          const std::string& bar, gui_controls_provider* centring) {
    gui_widget* parent = parent_for_leaf();
    if (!parent) return;
    m_last = new gui_graph_slider(-1, provider, scaled_image_name(background), scaled_image_name(bar), parent,
                                  centring);
}

namespace {
// Fills a default-constructed style for the numbered text style.
gui_text_style style_of(int number) {
    gui_text_style style;
    gui_get_text_style(number, &style);
    return style;
}
}  // namespace

// owns_provider goes to gui_text, and only add_static_text passes true, for the provider it
// creates here.
gui_text* gui_layout_builder::text_widget(int id, gui_text_provider* provider, int style, bool owns_provider) {
    gui_widget* parent = parent_for_leaf();
    if (!parent) return nullptr;
    auto* t = new gui_text(id, provider, style, parent, owns_provider);
    m_last = t;
    return t;
}

// The owner supplies the text for id.
gui_text* gui_layout_builder::add_text(int id, int style) { return text_widget(id, m_owner, style, false); }

gui_text* gui_layout_builder::add_provided_text(abstract_2_way_binding_provider* binding, int style) {
    return text_widget(-1, binding, style, false);
}

gui_text* gui_layout_builder::add_static_text(const std::string& text, int style) {
    return text_widget(-1, new gui_simple_text_provider(text), style, true);
}

void gui_layout_builder::add_placard(const std::string& image) {
    gui_widget* parent = parent_for_leaf();
    if (!parent) return;
    m_last = new gui_placard(-1, nullptr, scaled_image_name(image), 0, parent, gui_get_font(0));
}

// The constructor gets opacity 1. The requested opacity is then written to m_visibility. Any
// non-zero clip adds gui_flag_clip.
void gui_layout_builder::add_image(const std::string& image, int h_mode, int v_mode, float opacity, int fit,
                                   uint8_t clip) {
    gui_widget* parent = parent_for_leaf();
    if (!parent) return;
    auto* w = new gui_image(parent, clip ? gui_flag_clip : 0, h_mode, v_mode, 1.0f, fit, true,
                            new gui_simple_image_provider(scaled_image_name(image)));
    w->m_visibility = opacity;
    m_last = w;
}

// Commands go to the owner when no command provider is given.
void gui_layout_builder::add_action_button(const std::string& image, int id, const std::string& label, int style,
                                           bool has_disabled_cell, bool stretch, int fit, bool has_hover_cell,
                                           gui_command_provider* commands) {
    gui_widget* parent = parent_for_leaf();
    if (!parent) return;
    auto* b = new gui_action_button(parent, scaled_image_name(image), m_skin->focus_image_name(), id,
                                    has_disabled_cell, stretch, commands ? commands : m_owner, style_of(style), fit,
                                    has_hover_cell);
    b->set_all_labels(label);
    m_last = b;
}

// The image name is passed as given, not scaled. The button is registered with the owner as a
// listener for id.
void gui_layout_builder::add_dynamic_text_button(const std::string& image, int id, int style, bool has_disabled_cell,
                                                 bool stretch, int fit, bool has_hover_cell) {
    gui_widget* parent = parent_for_leaf();
    if (!parent) return;
    auto* b = new gui_action_button_dynamic_text(parent, image, m_skin->focus_image_name(), id, has_disabled_cell,
                                                 stretch, m_owner, style_of(style), fit, has_hover_cell, m_owner);
    if (m_owner) m_owner->add_listener(id, b, 0, 0);
    m_last = b;
}

// Button state i draws cell cells[i] of the checkbox image. The label gap is 4, unscaled. Min
// sizes are invalidated before the label is set.
void gui_layout_builder::check_box_look(gui_basic_button* button, const std::string& label) {
    static const int cells[gui_button_state_count] = {2, 4, 3, 5, 0, 1, 0};
    std::copy(cells, cells + gui_button_state_count, button->m_state_cells);
    button->m_label_gap = 4;
    button->invalidate_min_sizes();
    button->set_all_labels(label);
}

void gui_layout_builder::add_checkbox_to(const std::string& label, int id, gui_controls_provider* provider,
                                         int style) {
    gui_widget* parent = parent_for_leaf();
    if (!parent) return;
    auto* b = new gui_toggle_button(parent, scaled_image_name("dg_checkbox.png"), m_skin->focus_image_name(), id,
                                    true, false, provider, style_of(style));
    check_box_look(b, label);
    m_last = b;
}

void gui_layout_builder::add_checkbox_by_id(const std::string& label, int id, int style) {
    add_checkbox_to(label, id, m_owner, style);
}

void gui_layout_builder::add_checkbox(const std::string& label, gui_controls_provider* provider, int style) {
    add_checkbox_to(label, -1, provider, style);
}

// The image depends on the style's font. A text height of 18 picks the large radio button image,
// while 16 or less, or no font, picks the normal one. The focus image is the caller's, not the
// skin's.
gui_widget* gui_layout_builder::add_radio_button(const std::string& label, int group, int id, int style,
                                                 const std::string& focus_image) {
    gui_widget* parent = parent_for_leaf();
    if (!parent) return nullptr;
    gui_text_style s = style_of(style);
    OGL_font* font = s.get_font();
    const bool large = font && font->text_height() > 16.0f;
    auto* b = new gui_radio_button(parent, scaled_image_name(large ? "dg_radiobutton_large.png" : "dg_radiobutton.png"),
                                   focus_image, group, id, false, m_owner, s, true, false);
    check_box_look(b, label);
    m_last = b;
    return b;
}

// Fixed image names and text styles 39 and 41, with the owner as provider.
void gui_layout_builder::add_dropdown(int id) {
    gui_widget* parent = parent_for_leaf();
    if (!parent) return;
    m_last = new gui_dropdown(id, "dropdown.png", "dropdown_expanded.png", "dropdown_expanded_bottom.png", m_owner,
                              parent, style_of(39), false, "button_rad_v11_dropdown.png", style_of(41));
}

// minimum_width is scaled but margin is not. spacious chooses between the two fill-box images.
void gui_layout_builder::add_edit_field(int id, int font_type, int display_mode, int minimum_width,
                                        uint8_t live_update, int margin, uint8_t spacious, const std::string& label) {
    gui_widget* parent = parent_for_leaf();
    if (!parent) return;
    auto* e = new gui_edit_text(id, m_owner, gui_get_font(font_type), parent, live_update, display_mode,
                                scaled(static_cast<float>(minimum_width)), margin,
                                spacious ? "fill_box_text_spacious.png" : "fill_box_text.png");
    e->set_label(label);
    m_last = e;
}

// m_last is the widget just added or the container just begun; after end_container it is null and
// the call does nothing.
void gui_layout_builder::set_id(int id) {
    KSTR_ASSERT(m_last != nullptr);
    if (m_last) m_last->set_id(id);
}

void gui_layout_builder::set_help_text(const std::string& text) {
    KSTR_ASSERT(m_last != nullptr);
    if (m_last) m_last->m_help_text = text;
}

void gui_layout_builder::set_focus_image(const std::string& image) {
    KSTR_ASSERT(m_last != nullptr);
    if (m_last) m_last->set_focus_image(scaled_image_name(image));
}

void gui_layout_builder::add_focus_ring(const std::string& image, int inset) {
    KSTR_ASSERT(m_last != nullptr);
    if (m_last) m_last->m_decorators.push_back(new gui_decorator_focus_ring(m_last, scaled_image_name(image), inset));
}

void gui_layout_builder::add_rounded_background(int radius, int color, float opacity) {
    KSTR_ASSERT(m_last != nullptr);
    if (m_last) m_last->m_decorators.push_back(new gui_decorator_rounded_solid_bkgnd(m_last, radius, color, opacity));
}

void gui_layout_builder::add_solid_background(int color, float opacity) {
    KSTR_ASSERT(m_last != nullptr);
    if (m_last) m_last->m_decorators.push_back(new gui_decorator_solid_bkgnd(m_last, opacity, color));
}

// Applies only when m_last is a gui_basic_button; any non-zero wrap enables wrapping.
void gui_layout_builder::set_button_flag(uint8_t wrap) {
    if (auto* b = last_as<gui_basic_button>()) {
        b->m_label_wrap = wrap != 0;
        b->invalidate_min_sizes();
    }
}

void gui_layout_builder::set_button_state_label(int state, const std::string& text, int color) {
    if (auto* b = last_as<gui_basic_button>()) {
        b->set_state_label(state, text, color);
        b->invalidate_min_sizes();
    }
}

void gui_layout_builder::set_button_padding(int minimum_width, int label_inset) {
    if (auto* b = last_as<gui_basic_button>()) {
        b->m_min_width_floor = scaled(static_cast<float>(minimum_width));
        b->m_label_inset = scaled(static_cast<float>(label_inset));
        b->invalidate_min_sizes();
    }
}

// Overrides only the cells for states 5 and 6 of the last toggle button.
void gui_layout_builder::set_toggle_alt_style() {
    if (auto* b = last_as<gui_toggle_button>()) {
        b->m_state_cells[5] = 0;
        b->m_state_cells[6] = 1;
        b->invalidate_min_sizes();
    }
}

// Text alignment and wrap change the text's minimum sizes, so both are invalidated.
void gui_layout_builder::set_text_align(int align) {
    if (auto* t = last_as<gui_text>()) {
        t->m_alignment = align;
        gui_invalidate(t, gui_dirty_min_width | gui_dirty_min_height);
    }
}

void gui_layout_builder::set_text_wrap(uint8_t wrap) {
    if (auto* t = last_as<gui_text>()) {
        t->m_wrap = wrap != 0;
        gui_invalidate(t, gui_dirty_min_width | gui_dirty_min_height);
    }
}

void gui_layout_builder::set_edit_setting_1(int color) {
    if (auto* e = last_as<gui_edit_text>()) e->m_caret_color = static_cast<OGL_color_index>(color);
}
void gui_layout_builder::set_edit_setting_2(int color) {
    if (auto* e = last_as<gui_edit_text>()) e->m_focused_text_color = static_cast<OGL_color_index>(color);
}
void gui_layout_builder::set_edit_setting_3(int color) {
    if (auto* e = last_as<gui_edit_text>()) e->m_unfocused_text_color = static_cast<OGL_color_index>(color);
}
void gui_layout_builder::set_edit_setting_4(int color) {
    if (auto* e = last_as<gui_edit_text>()) e->m_fourth_color = static_cast<OGL_color_index>(color);
}
void gui_layout_builder::set_edit_setting_5(int color) {
    if (auto* e = last_as<gui_edit_text>()) e->m_selection_color = static_cast<OGL_color_index>(color);
}

// Mode 1 selects one key mask; every other mode selects the other.
void gui_layout_builder::set_edit_charset(int mode) {
    if (auto* e = last_as<gui_edit_text>()) e->m_key_mask = mode == 1 ? 0x1DFE : 0x1FFE;
}

// Hands the first container begun, m_top, to the owner. Nothing is done when there is no owner.
void gui_layout_builder::attach_root() {
    if (m_owner) m_owner->set_root_widget(m_top);
}
