// The installer's layout builder: the centred window frame with and without its
// bottom buttons, its side weights, the squisher of the secondary button, and what
// each factory adds, compared as tables of the built tree.
#include <gtest/gtest.h>

#include "app/Installer-f/ins_layout_builder.h"
#include "core/GUI/gui_frame.h"
#include "core/ui_modal/modal_screen.h"
#include "tests/app/app_ui_fixture.h"

namespace {

using apptest::lines;

// Each test builds into owner and reads the tree back through describe_tree. TearDown deletes
// whatever root the test attached, and it does this before the base fixture's own teardown runs.
class InsLayoutBuilder : public apptest::app_ui_fixture {
protected:
    void TearDown() override {
        // Before the fixture takes the images and fonts away.
        delete owner.m_root_widget;
        // Nulled so that owner keeps no pointer to the freed tree for the rest of teardown.
        owner.m_root_widget = nullptr;
        app_ui_fixture::TearDown();
    }
    // A centred window around one line of body text, attached to the owner.
    lines window(const std::string& primary_label, int primary_id, const std::string& secondary_label,
                 int secondary_id, const std::string& extra_label, int extra_id, int percent) {
        // The builder targets owner. attach_root below makes the finished tree owner's root
        // widget, which TearDown deletes.
        ins_layout_builder b(&owner);
        b.begin_centered_window("Title", primary_label, primary_id, secondary_label, secondary_id, extra_label,
                                extra_id, percent);
        b.add_static_text("Body", 7);
        b.end_centered_window();
        // Once end_centered_window has run, the builder has no open container left and its width
        // percent is back to 0, so begin and end must be called as a pair.
        EXPECT_EQ(b.m_open_count, 0u);
        EXPECT_EQ(b.m_width_percent, 0);
        b.attach_root();
        // describe_tree flattens the tree into one line per widget, indented two spaces per level,
        // which is the form frame's tables are written in.
        return apptest::describe_tree(owner.m_root_widget);
    }
    // Besides owning the root, owner answers the provider queries: m_text and m_value for the id
    // in m_value_id, which the text buttons, the id-bound texts and the squisher read.
    test_controller owner{"owner"};
};

// The frame around the inner packer, for a width percent p whose side weight is s.
lines frame(int s, int p, const lines& packer_children) {
    // Callers pass s as (100 - p) / 2 in integer arithmetic. For example, p 70 gives s 15, so the
    // row's weights 15, 70, 15 sum to 100, while p 75 gives 12 and a sum of 99. Vertically the
    // window takes the middle 50 between two 25 spacers.
    lines out = {
        "row \"Outer hdiv\" align 3,3 filled +background 41/1",
        printf_string("  [w%d] spacer 0x0", s),
        printf_string("  [w%d] column \"Outer vdiv\" align 3,3 filled", p),
        "    [w25] spacer 0x0",
        "    [w50] row \"\" align 3,3 margins left 16 bottom 8 right 16 top 16 +rounded background r8 43/1",
        "      [w1] packer \"Centered window inner packer\"",
        "        [top] column \"Block header\" align 3,0 margins left 0 bottom 8 right 0 top 0",
        "          text \"Title\" font 10 align 0",
        "          placard separator_hor_tight.png",
        "          spacer 0x8",
    };
    // The bottom bar and its separator lines go after the title block and before the body, in
    // packer child order. An empty list leaves just the header and the body.
    out.insert(out.end(), packer_children.begin(), packer_children.end());
    // The body text comes last and fills what the packer has left, whatever was docked above or
    // below.
    out.push_back("        [fill] text \"Body\" font 5 align 0 wrapped");
    out.push_back("    [w25] spacer 0x0");
    out.push_back(printf_string("  [w%d] spacer 0x0", s));
    return out;
}

// These are appended only after a bottom packer. Without one, the header's separator is the only
// separator in the window, as the id test below checks.
const lines bottom_separator = {
    "        [bottom] spacer 0x8",
    "        [bottom] placard separator_hor_tight.png",
    "        [bottom] spacer 0x8",
};

// All three ids are above zero. The extra button docks left. The primary sits rightmost in a
// right-aligned row with spacing 16, and the secondary sits before it inside a squisher that
// carries the secondary's id 3 and uses the glow-only focus image.
TEST_F(InsLayoutBuilder, ACentredWindowWithThreeButtons) {
    lines bar = {
        "        [bottom] packer \"Bottom packer\"",
        "          [left] button button_tertiary.png \"Help\" font 5, states 5 and 6 \"Help\" font 3, cells 3, "
        "padding 60x16, focus focus_res_tertiary.png id 5",
        "          [right] row \"\" align 1,2 spacing 16",
        "            squisher id 3",
        "              button button_tertiary.png \"Later\" font 5, states 5 and 6 \"Later\" font 3, cells 3, "
        "padding 60x16, focus focus_res_tertiary_glow_only.png id 3",
        "            button button_minor.png \"Go\" font 5, states 5 and 6 \"Go\" font 3, cells 3, padding 60x16, "
        "focus focus_res_minor.png id 2",
    };
    bar.insert(bar.end(), bottom_separator.begin(), bottom_separator.end());
    EXPECT_EQ(window("Go", 2, "Later", 3, "Help", 5, 70), frame(15, 70, bar));
}

// Both -1 and 0 count as no button. With every id at or below zero, none of the three buttons is
// built, even though all three labels are set.
TEST_F(InsLayoutBuilder, NoButtonIdAboveZeroMeansNoBottomPackerAndOneSeparator) {
    // 75 % leaves 12 on each side (integer division).
    for (int id : {-1, 0}) {
        // Names the failing id in the output, since both passes compare against the same table.
        SCOPED_TRACE(id);
        EXPECT_EQ(window("Go", id, "Later", id, "Help", id, 75), frame(12, 75, {}));
    }
}

// Primary id 7 with an empty label yields a text button whose shown label comes from owner. The
// secondary, labelled empty here, does not appear, and extra id -1 leaves no left button.
TEST_F(InsLayoutBuilder, AnEmptyPrimaryLabelTakesTheProvidersTextAndNoExtraButtonBelowIdZero) {
    // Points owner's answers at id 7, the primary button's id.
    owner.m_value_id = 7;
    owner.m_text = "Proceed";
    lines bar = {
        "        [bottom] packer \"Bottom packer\"",
        "          [right] row \"\" align 1,2 spacing 16",
        "            text button button_minor.png \"\" font 5, states 5 and 6 \"\" font 3, cells 3, "
        "padding 60x16, focus focus_res_minor.png id 7",
    };
    bar.insert(bar.end(), bottom_separator.begin(), bottom_separator.end());
    EXPECT_EQ(window("", 7, "", 3, "Help", -1, 70), frame(15, 70, bar));
    // Its label follows the provider.
    EXPECT_NE(apptest::find_button(owner.m_root_widget, "Proceed"), nullptr);
    // Changing the provider's text alone, with no rebuild and no layout pass, is enough for the
    // button to be found under its new label.
    owner.m_text = "Finish";
    EXPECT_NE(apptest::find_button(owner.m_root_widget, "Finish"), nullptr);
}

// Owner's value under the squisher's id opens the squisher when nonzero and closes it at zero.
// After the layout pass, a closed squisher has no width, while the primary button keeps its size.
TEST_F(InsLayoutBuilder, TheControllerHidesTheSecondaryButtonThroughItsSquisher) {
    window("Go", 2, "Later", 3, "Help", 5, 70);
    gui_basic_button* later = apptest::find_button(owner.m_root_widget, "Later");
    gui_basic_button* go = apptest::find_button(owner.m_root_widget, "Go");
    ASSERT_TRUE(later && go);
    // The squisher is the Later button's direct parent, as in the three-button table.
    auto* squisher = dynamic_cast<gui_squisher*>(later->m_parent);
    ASSERT_NE(squisher, nullptr);
    // The squisher reads owner's value under its id 3.
    owner.m_value_id = 3;
    // An 800 by 600 area, so the right-edge check below tests that the primary button still fits
    // inside it.
    const gui_rect r{0, 0, 800, 600};
    for (float value : {1.0f, 0.0f}) {
        SCOPED_TRACE(value);
        owner.m_value = value;
        // Every widget is marked dirty for layout and for both minimum sizes, so the pass measures
        // again after the value change instead of keeping sizes from the previous round.
        apptest::each_widget(owner.m_root_widget, [](gui_widget* w) {
            gui_invalidate(w, gui_dirty_layout | gui_dirty_min_width | gui_dirty_min_height);
        });
        gui_layout_pass(owner.m_root_widget, &r);
        const int width = later->m_bounds.right - later->m_bounds.left;
        const int squisher_width = squisher->m_bounds.right - squisher->m_bounds.left;
        // When open, the squisher and the button inside it are both at least 60 wide, which is the
        // horizontal padding the secondary button is built with.
        if (value != 0.0f) {
            EXPECT_TRUE(squisher->is_open());
            EXPECT_GE(width, 60);
            EXPECT_GE(squisher_width, 60);
        } else {
            EXPECT_FALSE(squisher->is_open());
            EXPECT_EQ(squisher_width, 0);
        }
        EXPECT_GE(go->m_bounds.right - go->m_bounds.left, 60) << "the primary button stays";
        EXPECT_LE(go->m_bounds.right, 800);
    }
}

// Builds one of each remaining factory into a column and compares the whole tree. The three bound
// checkboxes share one flag. m_text is set only after attach_root, yet the id-7 texts read Seven.
TEST_F(InsLayoutBuilder, TheFactoriesOtherThanTheFrame) {
    bool flag = false;
    ins_layout_builder b(&owner);
    b.begin_column(gui_align_fill, gui_align_top, "content");
    b.add_block_header("Header", false);
    // The false header ends with an 8-pixel spacer after its separator, and the true one does not.
    // The by-id header shows owner's text and carries id 7.
    b.add_block_header_by_id(7, true);
    // With true, the checkbox is weighted 1 and wraps inside a row aligned 3,2. With false, it is
    // neither, in a row aligned 0,2. An empty help string adds no help.
    b.add_checkbox_row("Row box", 11, "row help", true);
    b.add_checkbox_row("Left box", 12, "", false);
    // For bound rows, the id goes on the row rather than the checkbox, and -1 adds no id.
    b.add_bound_checkbox_row("Bound row", owner.bind_bool(&flag), "", true, 13);
    b.add_bound_checkbox_row("Bound row, no id", owner.bind_bool(&flag), "", false, -1);
    // A bound checkbox without a row uses font 6 instead of 4, wraps, and keeps its help.
    b.add_bound_checkbox("Bound", owner.bind_bool(&flag), "bound help", true);
    // An image button gets no label text, no padding and the tertiary focus image.
    b.add_image_button("button_minor_disableable.png", 21, true, false);
    // The size pair becomes the padding 100x15, and true gives the disableable image cut into 4
    // cells.
    b.add_minor_text_button(22, true, 100, 15);
    // False gives the plain tertiary image in 3 cells, and true (next line) the disableable one in
    // 4; both have padding 15x10.
    b.add_tertiary_text_button(23, false);
    b.add_tertiary_text_button(24, true);
    // With id 7, the bar gets a text line below it bound to that id; with -1, only the bar is
    // added.
    b.add_progress_bar(&owner, 7);
    b.add_progress_bar(&owner, -1);
    b.end_container();
    b.attach_root();
    // Set after the tree is built, yet the id-7 texts show Seven, so they read owner when
    // described, not when added.
    owner.m_text = "Seven";
    const lines expected = {
        "column \"content\" align 3,0",
        "  column \"Block header\" align 3,0 margins left 0 bottom 8 right 0 top 0",
        "    text \"Header\" font 10 align 0",
        "    placard separator_hor_tight.png",
        "    spacer 0x8",
        "  column \"Block header\" align 3,0 margins left 0 bottom 8 right 0 top 0",
        "    text \"Seven\" font 10 align 0 id 7",
        "    placard separator_hor_tight.png",
        "  row \"Checkbox frame\" align 3,2",
        "    [w1] checkbox \"Row box\" font 4 cells 5:0 6:1 wrapped focus focus_res_checkbox.png id 11 help \"row help\"",
        "  row \"Checkbox frame\" align 0,2",
        "    checkbox \"Left box\" font 4 cells 5:0 6:1 focus focus_res_checkbox.png id 12",
        "  row \"Checkbox frame\" align 3,2 id 13",
        "    [w1] checkbox \"Bound row\" font 4 cells 5:0 6:1 wrapped focus focus_res_checkbox.png",
        "  row \"Checkbox frame\" align 0,2",
        "    checkbox \"Bound row, no id\" font 4 cells 5:0 6:1 focus focus_res_checkbox.png",
        "  checkbox \"Bound\" font 6 cells 5:0 6:1 wrapped focus focus_res_checkbox.png help \"bound help\"",
        "  button button_minor_disableable.png \"\" font 5, states 5 and 6 \"\" font 5, cells 3, padding 0x0, focus "
        "focus_res_tertiary.png id 21",
        "  text button button_minor_disableable.png \"\" font 5, states 5 and 6 \"\" font 3, cells 4, padding 100x15, "
        "focus focus_res_minor.png id 22",
        "  text button button_tertiary.png \"\" font 5, states 5 and 6 \"\" font 3, cells 3, padding 15x10, focus "
        "focus_res_tertiary.png id 23",
        "  text button button_tertiary_disableable.png \"\" font 5, states 5 and 6 \"\" font 3, cells 4, padding "
        "15x10, focus focus_res_tertiary.png id 24",
        "  column \"Progress bar container\" align 3,1",
        "    bar slider_bg_graph.png slider_fg_h_hover.png focus \"\"",
        "    text \"Seven\" font 3 align 1 id 7",
        "  column \"Progress bar container\" align 3,1",
        "    bar slider_bg_graph.png slider_fg_h_hover.png focus \"\"",
    };
    EXPECT_EQ(apptest::describe_tree(owner.m_root_widget), expected);
}

}  // namespace

namespace {

// Edit boxes, the file-name field and the dropdown. Owner's m_text is what the id-7 path text
// shows.
TEST_F(InsLayoutBuilder, EditFieldsAndDropdowns) {
    owner.m_text = "/home/user/Kestrion/";
    ins_layout_builder b(&owner);
    b.begin_column(gui_align_fill, gui_align_top, "content");
    // Box widths follow 4 + 8.5 pixels per unit, truncated: 20 gives 174, 3.5 gives 33 and 1 gives
    // 12. The last argument shows up as the live flag.
    b.add_editable_text("Proxy", "host:port", 7, 20.0f, false, 1);
    // Empty heading and footnote strings leave out the heading row, the spacer and the footnote
    // after the box.
    b.add_editable_text("", "", 8, 3.5f, true, 0);
    b.add_editable_text("Name", "Needed", 9, 1.0f, true, 0);
    // This box uses keys 0x1DFE where the plain edit boxes use 0x1FFE. Below it come owner's text
    // for id 7 and then the Change button with id 31. Label and field split 34 to 66.
    b.add_file_name_field("Install to", 7, 7, "Change", 31, 1);
    // 30 appears as the label's weight and 70 as the dropdown's.
    b.add_labelled_dropdown("Language", 40, 30);
    b.end_container();
    b.attach_root();
    // The five colour values shared by every edit box in the table.
    const std::string look = "colours 33 33 33 56 34";
    const lines expected = {
        "column \"content\" align 3,0",
        "  packer \"Heading and text label\"",
        "    [left] row \"Editable text heading\" align 0,2",
        "      text \"Proxy\" font 6 align 0",
        "    [right] row \"Editable text text box\" align 1,2",
        "      edit \"Proxy text_box\" fill_box_text.png mode 0 width 174 live 1 margin 4 " + look +
            " keys 0x1FFE focus focus_res_tertiary.png id 7",
        "      spacer 8x0",
        "      text \"host:port\" font 6 align 0",
        // 4 + 29.75 truncated; no heading, no footnote.
        "  packer \"Heading and text label\"",
        "    [right] row \"Editable text text box\" align 1,2",
        "      edit \" text_box\" fill_box_text.png mode 0 width 33 live 0 margin 4 " + look +
            " keys 0x1FFE focus focus_res_tertiary.png id 8",
        "  packer \"Heading and text label\"",
        "    [left] row \"Editable text heading\" align 0,2",
        "      text \"Name\" font 6 align 0",
        "    [right] row \"Editable text text box\" align 1,2",
        "      edit \"Name text_box\" fill_box_text.png mode 0 width 12 live 0 margin 4 " + look +
            " keys 0x1FFE focus focus_res_tertiary.png id 9",
        "      spacer 8x0",
        "      text \"Needed\" font 6 align 0",
        "  row \"File name container\" align 3,3 filled",
        "    [w34] row \"Label frame\" align 3,0",
        "      [w1] text \"Install to\" font 6 align 0 wrapped",
        "    [w66] column \"Filename and path\" align 3,0 spacing 8",
        "      edit \"Install to text_box\" fill_box_text.png mode 0 width 4 live 1 margin 4 " + look +
            " keys 0x1DFE focus focus_res_tertiary.png id 7",
        "      text \"/home/user/Kestrion/\" font 5 align 0 wrapped id 7",
        "      row \"Change destination button frame\" align 1,2",
        "        button button_tertiary.png \"Change\" font 5, states 5 and 6 \"Change\" font 3, cells 3, padding "
        "15x12, focus focus_res_tertiary.png id 31",
        "  row \"Dropdown container\" align 3,3 filled",
        "    [w30] row \"Usage label\" align 0,2",
        "      text \"Language\" font 6 align 0",
        "    [w70] dropdown dropdown.png focus focus_res_tertiary.png id 40",
    };
    EXPECT_EQ(apptest::describe_tree(owner.m_root_widget), expected);
}

// After ins_install_layout_hooks, the same window is built through the hook table alone, and it
// must give the same tree as the fixture's direct builder calls.
TEST_F(InsLayoutBuilder, TheHostReachesTheBuilderAndTheCentredWindowThroughItsHooks) {
    // Saved so that the hook table is put back at the end for other tests.
    const host_gui_layout_hooks saved = host_gui_get_layout_hooks();
    ins_install_layout_hooks();
    const host_gui_layout_hooks& h = host_gui_get_layout_hooks();
    ASSERT_TRUE(h.make_builder && h.begin_centered_window && h.end_centered_window);
    test_controller host_window{"host window"};
    // make_builder returns a new builder that the caller deletes, as done below.
    gui_layout_builder* b = h.make_builder(&host_window);
    h.begin_centered_window(*b, "Title", "Go", 2, "Later", 3, "Help", 5, 70);
    b->add_static_text("Body", 7);
    h.end_centered_window(*b);
    b->attach_root();
    delete b;  // as the host does: through the toolkit's type
    // window builds into owner, a separate controller, so both trees exist side by side for the
    // comparison.
    EXPECT_EQ(apptest::describe_tree(host_window.m_root_widget), window("Go", 2, "Later", 3, "Help", 5, 70));
    // TearDown deletes only owner's root, so this root is freed here.
    delete host_window.m_root_widget;
    host_window.m_root_widget = nullptr;
    host_gui_get_layout_hooks() = saved;
}

}  // namespace
