/*
 * Gives the installer's screen tests a shared base: the control fixture's fake GL, texture manager
 * and fonts, with those fonts swapped into the toolkit's font slots for the duration of a test.
 * SetUp registers small cell sheets and plain patterns under the image names the installer's
 * factories use. describe_tree walks a widget tree depth first and writes one line per widget, so
 * a whole screen can be compared as a table of strings. each_widget and find_button visit the same
 * tree in the same order to reach single widgets.
 */
#pragma once
// What the installer's screen tests share: the control fixture's fake GL, texture
// manager and fonts (put into the toolkit's font slots for the test), the images the
// installer's factories name drawn as small sheets of known sizes, and a widget tree
// written out as one line per widget for comparison as a table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/GUI/gui_button.h"
#include "core/GUI/gui_decorators.h"
#include "core/GUI/gui_dropdown.h"
#include "core/GUI/gui_edit_text.h"
#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_layout.h"
#include "core/GUI/gui_slider.h"
#include "core/GUI/gui_text_widgets.h"
#include "core/utils/printf_string.h"
#include "tests/gui/control_fixture.h"

namespace apptest {

using lines = std::vector<std::string>;

// One line: indentation by depth, the widget's kind and what the installer's
// factories set on it, the weight its row or column gives it and the side its
// packer packs it to.
inline void describe_tree(gui_widget* w, int depth, lines& out) {
    // Each level of depth indents the line by two spaces.
    std::string s(static_cast<size_t>(depth) * 2, ' ');
    if (gui_widget* p = w->m_parent) {
        if (auto* rc = dynamic_cast<gui_row_col*>(p)) {
            auto it = rc->m_weights.find(w);
            // Only a row or column parent records weights, keyed by the child's pointer; a weight
            // of zero is left out.
            if (it != rc->m_weights.end() && it->second != 0.0f) s += printf_string("[w%g] ", double(it->second));
        } else if (auto* pk = dynamic_cast<gui_packer*>(p)) {
            // This table is indexed by the packer's side value, so its order must follow those
            // values.
            static const char* const sides[] = {"left", "bottom", "right", "top", "centre", "fill"};
            // The child is matched by its position, because m_sides runs parallel to m_children.
            for (size_t i = 0; i < p->m_children.size(); ++i)
                if (p->m_children[i] == w) {
                    // A child beyond the recorded sides is shown as gui_side_fill.
                    const int side = i < pk->m_sides.size() ? pk->m_sides[i] : gui_side_fill;
                    s += std::string("[") + sides[side] + "] ";
                }
        }
    }
    // The first kind in this chain that matches decides the description, so a widget that is
    // several of these kinds is described as the earliest one.
    if (auto* rc = dynamic_cast<gui_row_col*>(w)) {
        s += printf_string("%s \"%s\" align %d,%d", rc->m_vertical ? "column" : "row", rc->m_name.c_str(),
                           rc->m_h_align, rc->m_v_align);
        if (rc->m_proportional) s += " filled";
        // Margins are printed only when at least one of them is non-zero.
        if (rc->m_left_margin || rc->m_bottom_margin || rc->m_right_margin || rc->m_top_margin)
            s += printf_string(" margins left %d bottom %d right %d top %d", rc->m_left_margin, rc->m_bottom_margin,
                               rc->m_right_margin, rc->m_top_margin);
        if (rc->m_spacing) s += printf_string(" spacing %d", rc->m_spacing);
    } else if (auto* pk = dynamic_cast<gui_packer*>(w)) {
        s += printf_string("packer \"%s\"", pk->m_name.c_str());
    } else if (dynamic_cast<gui_squisher*>(w)) {
        s += "squisher";
    } else if (auto* sp = dynamic_cast<gui_spacer*>(w)) {
        s += printf_string("spacer %dx%d", sp->m_width, sp->m_height);
    } else if (auto* t = dynamic_cast<gui_text*>(w)) {
        std::string text;
        t->get_text(text);
        s += printf_string("text \"%s\" font %d align %d%s", text.c_str(), t->m_style.font_type, t->m_alignment,
                           t->m_wrap ? " wrapped" : "");
    } else if (auto* pl = dynamic_cast<gui_placard*>(w)) {
        s += "placard " + pl->m_image;
    } else if (auto* tb = dynamic_cast<gui_toggle_button*>(w)) {
        s += printf_string("checkbox \"%s\" font %d cells 5:%d 6:%d%s focus %s", tb->m_labels[0].c_str(),
                           tb->m_styles[0].font_type, tb->m_state_cells[5], tb->m_state_cells[6],
                           tb->m_label_wrap ? " wrapped" : "", tb->get_focus_image().c_str());
    } else if (auto* b = dynamic_cast<gui_basic_button*>(w)) {
        // A dynamic text button's label is printed as empty, because its shown text comes from its
        // provider.
        const bool dynamic = dynamic_cast<gui_action_button_dynamic_text*>(w) != nullptr;
        s += printf_string("%s %s \"%s\" font %d, states 5 and 6 \"%s\" font %d, cells %d, padding %dx%d, focus %s",
                           dynamic ? "text button" : "button", b->m_image.c_str(), dynamic ? "" : b->m_labels[0].c_str(),
                           b->m_styles[0].font_type, b->m_labels[5].c_str(), b->m_styles[5].font_type, b->m_cells,
                           b->m_min_width_floor, b->m_label_inset, b->get_focus_image().c_str());
    } else if (auto* e = dynamic_cast<gui_edit_text*>(w)) {
        s += printf_string("edit \"%s\" %s mode %d width %d live %d margin %d colours %d %d %d %d %d keys 0x%X focus %s",
                           e->m_label.c_str(), e->m_frame_image.c_str(), e->m_display_mode, e->m_minimum_width,
                           e->m_live_update, e->m_margin, e->m_caret_color, e->m_focused_text_color,
                           e->m_unfocused_text_color, e->m_fourth_color, e->m_selection_color, e->m_key_mask,
                           e->get_focus_image().c_str());
    } else if (auto* dd = dynamic_cast<gui_dropdown*>(w)) {
        s += printf_string("dropdown %s focus %s", dd->m_closed_image.c_str(), dd->get_focus_image().c_str());
    } else if (auto* g = dynamic_cast<gui_graph_slider*>(w)) {
        s += printf_string("bar %s %s focus \"%s\"", g->m_background_image.c_str(), g->m_bar_image.c_str(),
                           g->get_focus_image().c_str());
    } else {
        s += "widget";
    }
    // An id of -1 is left off the line.
    if (w->m_id != -1) s += printf_string(" id %d", w->m_id);
    if (!w->m_help_text.empty()) s += " help \"" + w->m_help_text + "\"";
    // Only the two background decorators are described; any other decorator adds nothing.
    for (gui_decorator* d : w->m_decorators) {
        if (auto* sb = dynamic_cast<gui_decorator_solid_bkgnd*>(d))
            s += printf_string(" +background %d/%g", sb->m_color, double(sb->m_alpha));
        else if (auto* rb = dynamic_cast<gui_decorator_rounded_solid_bkgnd*>(d))
            s += printf_string(" +rounded background r%d %d/%g", rb->m_radius, rb->m_color, double(rb->m_alpha));
    }
    out.push_back(s);
    // Children follow their parent, one level deeper, in the order the parent holds them.
    for (gui_widget* c : w->m_children) describe_tree(c, depth + 1, out);
}

inline lines describe_tree(gui_widget* root) {
    lines out;
    // A null root gives an empty table.
    if (root) describe_tree(root, 0, out);
    return out;
}

// Every widget of the tree, depth first.
template <class F>
void each_widget(gui_widget* w, F&& f) {
    if (!w) return;
    f(w);
    for (gui_widget* c : w->m_children) each_widget(c, f);
}

// The first button showing the label (its state-0 label, or its provider's text).
inline gui_basic_button* find_button(gui_widget* root, const std::string& label) {
    gui_basic_button* found = nullptr;
    each_widget(root, [&](gui_widget* w) {
        auto* b = dynamic_cast<gui_basic_button*>(w);
        // Once a match is found, later buttons are skipped, so the earliest button in depth-first
        // order wins.
        if (!b || found) return;
        std::string text;
        b->get_text(text);
        if (text == label) found = b;
    });
    return found;
}

class app_ui_fixture : public controltest::control_fixture {
protected:
    void SetUp() override {
        control_fixture::SetUp();
        // A disableable sheet has one more cell than its plain counterpart, with a grey first
        // colour.
        const std::vector<controltest::rgb> two = {{200, 0, 0}, {0, 200, 0}};
        const std::vector<controltest::rgb> three = {{90, 90, 90}, {200, 0, 0}, {0, 200, 0}};
        add("button_minor.png", controltest::cells_png(40, 30, two));
        add("button_minor_disableable.png", controltest::cells_png(40, 30, three));
        add("button_tertiary.png", controltest::cells_png(40, 28, two));
        add("button_tertiary_disableable.png", controltest::cells_png(40, 28, three));
        // Six different colours let each of the checkbox's state cells be told apart.
        add("dg_checkbox.png", controltest::cells_png(18, 18, {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4},
                                                               {5, 5, 5}, {6, 6, 6}}));
        // These images only need a known size, so plain patterns are enough.
        add_pattern("separator_hor_tight.png", 32, 2);
        add_pattern("slider_bg_graph.png", 32, 10);
        add_pattern("slider_fg_h_hover.png", 8, 10);
        for (const char* f : {"focus_res_minor.png", "focus_res_tertiary.png", "focus_res_tertiary_glow_only.png",
                              "focus_res_checkbox.png", "focus_res_major.png"})
            add_pattern(f, 24, 24);
        // The toolkit's own fonts are kept, so that TearDown can put them back.
        for (int type = 0; type < gui_font_type_count; ++type) saved_fonts[type] = gui_swap_font_for_test(type, fonts.get(type));
    }
    void TearDown() override {
        control_fixture::TearDown();
        // The fonts are restored after the base TearDown, and in the reverse of the order used in
        // SetUp.
        for (int type = 0; type < gui_font_type_count; ++type) gui_swap_font_for_test(type, saved_fonts[type]);
        // Now, while whatever a test put behind the GL fake still lives.
        fonts = controltest::test_fonts();
    }
    // The slots start null, so a restore after a failed SetUp only puts back null fonts.
    OGL_font* saved_fonts[gui_font_type_count] = {};
};

}  // namespace apptest
