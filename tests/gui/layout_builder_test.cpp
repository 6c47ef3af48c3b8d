// The layout builder: the stack of open containers and the top widget, what each
// begin and add operation creates, scaling of sizes, margins and spacing, the
// settings of the last widget, and precondition failures.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/GUI/gui_button.h"
#include "core/GUI/gui_decorators.h"
#include "core/GUI/gui_dropdown.h"
#include "core/GUI/gui_edit_text.h"
#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_layout.h"
#include "core/GUI/gui_layout_builder.h"
#include "core/GUI/gui_slider.h"
#include "core/GUI/gui_text_widgets.h"
#include "core/OGL/OGL_font.h"
#include "gui_test_util.h"
#include "layout_test_util.h"
#include "core/GUI/gui_image_cache.h"
#include "gl_fake.h"
#include "tests/gfx/gfx_test_util.h"
#include "tests/gfx/tman_fixture.h"

namespace {

// Widgets that measure images load them through the texture manager, here on the
// recording GL fake.
class LayoutBuilder : public gui_fixture {
protected:
    void SetUp() override { gui_image_cache_reset_for_test(); }
    void TearDown() override {
        // The controller owns what attach_root gave it; the rest is freed here.
        if (!attached && b.m_top) delete b.m_top;
        gui_image_cache_reset_for_test();
        gui_fixture::TearDown();
    }
    // Destroyed in reverse order: the builder and owner go before the texture manager state and
    // the GL fake.
    kt::gl_fake fake{kt::gl_profile_llvmpipe()};
    tmantest::manager_state state;
    test_controller owner{"owner"};
    // The builder works for owner, which becomes the default provider of the widgets it adds, at
    // scale 1.
    gui_layout_builder b{&owner, &gui_default_skin, 1.0f};
    bool attached = false;
};

TEST_F(LayoutBuilder, TheFirstContainerIsTheTopAndLaterOnesNestInTheCurrentOne) {
    gui_widget* outer = b.begin_column(0, 0, "outer");
    EXPECT_EQ(outer->m_parent, nullptr);
    EXPECT_EQ(b.m_top, outer);
    gui_widget* packer = b.begin_packer("p");
    EXPECT_EQ(packer->m_parent, outer);
    // m_last follows each begin or add, and every setting call acts on it.
    EXPECT_EQ(b.m_last, packer);
    b.add_spacer();
    gui_widget* spacer = b.m_last;
    EXPECT_EQ(spacer->m_parent, packer);
    b.end_container();
    // Ending a container clears m_last, so a setting right after end_container has no widget to
    // act on.
    EXPECT_EQ(b.m_last, nullptr);
    EXPECT_EQ(b.current(), outer);
    b.begin_row(0, 0, "second");
    EXPECT_EQ(b.m_top, outer);
    // Two containers are open here: outer and second.
    EXPECT_EQ(b.m_open_count, 2u);
    b.end_container();
    b.end_container();
    EXPECT_EQ(b.m_open_count, 0u);
    // attach_root hands m_top to owner as its root widget, and from then on the controller frees
    // it.
    b.attach_root();
    attached = true;
    EXPECT_EQ(owner.m_root_widget, outer);
}

TEST_F(LayoutBuilder, RowsColumnsAndTheirWeightsMarginsAndSpacing) {
    b.begin_column(gui_align_fill, 0, "col");
    auto* col = dynamic_cast<gui_row_col*>(b.m_top);
    ASSERT_NE(col, nullptr);
    EXPECT_EQ(col->m_vertical, 1);
    EXPECT_EQ(col->m_next_weight, 0.0f);  // a filled column alignment does not weight
    b.set_margins(10, 4, 10, 6);
    // Margins are given as left, bottom, right, top; a column's spacing is bottom plus top, 4 + 6
    // = 10, while the row below gets left plus right, 10 + 10 = 20.
    EXPECT_EQ(col->m_spacing, 10);
    b.begin_row(gui_align_fill, 0, "row");
    auto* row = dynamic_cast<gui_row_col*>(b.m_last);
    ASSERT_NE(row, nullptr);
    // A filled alignment on a row gives the next child weight 1, unlike on the column above.
    EXPECT_EQ(row->m_next_weight, 1.0f);
    b.set_margins(10, 4, 10, 6);
    EXPECT_EQ(row->m_spacing, 20);
    // The four margins themselves keep their values: 10 + 4 + 10 + 6 = 30.
    EXPECT_EQ(row->m_left_margin + row->m_bottom_margin + row->m_right_margin + row->m_top_margin, 30);
    b.end_container();
    struct kind {
        gui_widget* w;
        int vertical, proportional, h_align, v_align;
        float next_weight;
    };
    // Each comma expression ends the previous container before beginning the next, and braced
    // initializers run left to right, so all three kinds are children of the column.
    const kind kinds[] = {
        {b.begin_row_plain(gui_align_fill, 1, "plain"), 0, 0, 3, 1, 0.0f},
        {(b.end_container(), b.begin_filled_row(2, "filled row")), 0, 1, 3, 2, 1.0f},
        {(b.end_container(), b.begin_filled_column(1, "filled col")), 1, 1, 1, 3, 1.0f},
    };
    b.end_container();
    for (const kind& k : kinds) {
        auto* rc = dynamic_cast<gui_row_col*>(k.w);
        ASSERT_NE(rc, nullptr);
        SCOPED_TRACE(rc->m_name);
        EXPECT_EQ(rc->m_vertical, k.vertical);
        EXPECT_EQ(rc->m_proportional, k.proportional);
        EXPECT_EQ(rc->m_h_align, k.h_align);
        EXPECT_EQ(rc->m_v_align, k.v_align);
        EXPECT_EQ(rc->m_next_weight, k.next_weight);
    }
    // set_weight applies to the next child added; the column stores it in m_weights keyed by that
    // child.
    b.set_weight(2.5f);
    b.add_spacer();
    EXPECT_EQ(col->m_weights[b.m_last], 2.5f);
}

TEST_F(LayoutBuilder, SizesAreScaledAndTruncatedOneByOne) {
    gui_layout_builder big(&owner, &gui_default_skin, 1.5f);
    big.begin_row_with_margins(0, 0, 3, 3, 3, 3, 5, "r");
    auto* row = dynamic_cast<gui_row_col*>(big.m_top);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->m_left_margin, 4);  // 4.5 truncated
    EXPECT_EQ(row->m_spacing, 7);      // 7.5
    // Each margin is scaled and truncated on its own before the spacing is summed.
    big.set_margins(3, 0, 3, 0);
    EXPECT_EQ(row->m_spacing, 8);  // 4 + 4, not 9
    big.add_horizontal_spacer(11);
    // 11 × 1.5 = 16.5, truncated to 16, in both directions.
    EXPECT_EQ(big.m_last->get_min_width(), 16);
    big.add_vertical_spacer(11);
    EXPECT_EQ(big.m_last->get_min_height(0), 16);
    big.begin_packer("p");
    big.set_packer_spacing(3, 5);
    auto* p = dynamic_cast<gui_packer*>(big.m_last);
    ASSERT_NE(p, nullptr);
    // 3 × 1.5 = 4.5 becomes 4 and 5 × 1.5 = 7.5 becomes 7.
    EXPECT_EQ(p->m_h_spacing, 4);
    EXPECT_EQ(p->m_v_spacing, 7);
    // big was never attached and the fixture frees only b's tree, so big's tree is freed here.
    delete big.m_top;
}

TEST_F(LayoutBuilder, PackerSidesContainersAndLeavesOfEachKind) {
    b.begin_named_packer("bg.png", 1, "named");
    auto* packer = dynamic_cast<gui_packer*>(b.m_top);
    ASSERT_NE(packer, nullptr);
    EXPECT_EQ(packer->m_image, "bg.png");
    EXPECT_EQ(packer->m_preset, 1);
    // Each pack_ call sets the side of the next child, and m_sides keeps one side per child in
    // order.
    b.pack_left();
    b.add_spacer();
    b.pack_top();
    b.add_spacer();
    b.pack_fill();
    b.add_wc_placeholder(12);
    EXPECT_NE(dynamic_cast<gui_wc_placeholder*>(b.m_last), nullptr);
    EXPECT_EQ(b.m_last->m_id, 12);
    EXPECT_EQ(packer->m_sides, (std::vector<int>{gui_side_left, gui_side_top, gui_side_fill}));

    auto* sub = dynamic_cast<gui_focus_subgroup*>(b.begin_focus_subgroup());
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->m_focus_image_name, "focus_res_major.png");
    EXPECT_EQ(sub->m_enabled, 0);
    b.end_container();
    auto* squisher = dynamic_cast<gui_squisher*>(b.begin_squisher(33));
    ASSERT_NE(squisher, nullptr);
    EXPECT_EQ(squisher->m_id, 33);
    // Containers and widgets that need a controls provider get the builder's owner.
    EXPECT_EQ(squisher->m_provider, static_cast<gui_controls_provider*>(&owner));
    b.end_container();
    auto* sw = dynamic_cast<gui_switcher*>(b.begin_switcher(34));
    ASSERT_NE(sw, nullptr);
    EXPECT_FALSE(sw->m_animated);
    b.end_container();
    gui_mouse_catcher_provider_perpetual_denier denier;
    auto* catcher = dynamic_cast<gui_mouse_catcher*>(b.begin_mouse_catcher(&denier));
    ASSERT_NE(catcher, nullptr);
    EXPECT_EQ(catcher->m_provider, &denier);
    b.end_container();

    // The slider gets the owner as its provider without owning it, the default focus image, the
    // given minimum length and an overhang of 0.4.
    b.add_slider(5, "thumb.png", "track.png", "track_hi.png", "fill.png", "fill_hi.png", 0, 120.0f);
    auto* slider = dynamic_cast<gui_slider*>(b.m_last);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->m_provider, static_cast<gui_controls_provider*>(&owner));
    EXPECT_EQ(slider->m_focus_image, "focus_res_major.png");
    EXPECT_EQ(slider->m_minimum_length, 120.0f);
    EXPECT_FLOAT_EQ(slider->m_overhang, 0.4f);
    EXPECT_FALSE(slider->m_swipe_enabled);
    EXPECT_FALSE(slider->m_owns_provider);
    value_provider values, centring;
    // A graph slider uses the providers passed in, not the owner, and gets id -1.
    b.add_graph_slider(&values, "bg.png", "bar.png", &centring);
    auto* graph = dynamic_cast<gui_graph_slider*>(b.m_last);
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->m_id, -1);
    EXPECT_EQ(graph->m_centring, &centring);
}

TEST_F(LayoutBuilder, AScrollAreaPushesItsInnerScrollerAndEndingItReturnsToTheHolder) {
    gui_widget* outer = b.begin_column(0, 0, "outer");
    // begin_scroll_area adds a scroll controller to the current container with a scroller inside
    // it, and makes the scroller current, so children go into the scroller.
    gui_scroller* inner = b.begin_scroll_area();
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(b.current(), inner);
    auto* area = dynamic_cast<gui_scroll_controller*>(inner->m_parent);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->m_parent, outer);
    EXPECT_EQ(area->m_horizontal, 0);
    EXPECT_EQ(area->m_vertical, 1);
    EXPECT_EQ(area->m_skin, &gui_default_skin);
    b.add_spacer();
    EXPECT_EQ(b.m_last->m_parent, inner);
    // One end_container closes both the scroller and its holder, returning to outer.
    b.end_container();
    EXPECT_EQ(b.current(), outer);
    b.end_container();
    // A scroll area begun first is the top widget itself, not its scroller.
    gui_layout_builder first(&owner, &gui_default_skin, 1.0f);
    // Unlike begin_scroll_area, this call makes a controller with m_horizontal 1.
    gui_scroller* s = first.begin_scroll_area_ex(0, 0, "both");
    EXPECT_EQ(first.m_top, s->m_parent);
    EXPECT_EQ(dynamic_cast<gui_scroll_controller*>(first.m_top)->m_horizontal, 1);
    delete first.m_top;
}

TEST_F(LayoutBuilder, SettingsOfTheLastWidgetAndItsDecorators) {
    b.begin_column(0, 0, "c");
    b.add_spacer();
    gui_widget* s = b.m_last;
    // These settings all act on m_last, the spacer, and the decorators are appended in call order.
    b.set_id(9);
    b.set_help_text("Helps.");
    b.set_focus_image("ring.png");
    b.add_focus_ring("ring.png", 3);
    b.add_rounded_background(4, 56, 1.0f);
    b.add_solid_background(33, 0.5f);
    EXPECT_EQ(s->m_id, 9);
    EXPECT_EQ(s->m_help_text, "Helps.");
    EXPECT_EQ(s->m_focus_image, "ring.png");
    ASSERT_EQ(s->m_decorators.size(), 3u);
    auto* ring = dynamic_cast<gui_decorator_focus_ring*>(s->m_decorators[0]);
    auto* rounded = dynamic_cast<gui_decorator_rounded_solid_bkgnd*>(s->m_decorators[1]);
    auto* solid = dynamic_cast<gui_decorator_solid_bkgnd*>(s->m_decorators[2]);
    ASSERT_TRUE(ring && rounded && solid);
    EXPECT_EQ(ring->m_inset, 3);
    EXPECT_EQ(rounded->m_radius, 4);
    EXPECT_EQ(solid->m_color, 33);
    EXPECT_FLOAT_EQ(solid->m_alpha, 0.5f);
    // The ring's m_owner points back at the widget it decorates.
    EXPECT_EQ(ring->m_owner, s);
}

TEST_F(LayoutBuilder, ButtonsTakeTheirImagesProvidersAndLabelsWithTheCheckBoxLook) {
    b.begin_column(0, 0, "c");
    // One label fills every state; set_button_state_label then overrides a single state's label
    // and text colour.
    b.add_action_button("button.png", 4, "Go", 0, true, true, 1, false, nullptr);
    auto* action = dynamic_cast<gui_action_button*>(b.m_last);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->m_commands, static_cast<gui_command_provider*>(&owner));
    EXPECT_EQ(action->m_focus_image, "focus_res_major.png");
    for (const std::string& label : action->m_labels) EXPECT_EQ(label, "Go");
    b.set_button_state_label(3, "Going", 35);
    EXPECT_EQ(action->m_labels[3], "Going");
    EXPECT_EQ(action->m_styles[3].text_color, 35);
    b.set_button_padding(80, 6);
    EXPECT_EQ(action->m_min_width_floor, 80);
    EXPECT_EQ(action->m_label_inset, 6);
    // set_button_flag(1) turns label wrapping on.
    b.set_button_flag(1);
    EXPECT_TRUE(action->m_label_wrap);

    value_provider values;
    // With a value provider passed, the box asks it instead of the owner and gets id -1; its sheet
    // has 6 cells, and m_state_cells maps 7 states onto them.
    b.add_checkbox("Keep", &values, 0);
    auto* box = dynamic_cast<gui_toggle_button*>(b.m_last);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->m_image, "dg_checkbox.png");
    EXPECT_EQ(box->m_controls, &values);
    EXPECT_EQ(box->m_id, -1);
    EXPECT_EQ(box->m_cells, 6);
    EXPECT_EQ(std::vector<int>(box->m_state_cells, box->m_state_cells + 7), (std::vector<int>{2, 4, 3, 5, 0, 1, 0}));
    EXPECT_EQ(box->m_label_gap, 4);
    EXPECT_EQ(box->m_labels[6], "Keep");
    // The alternative style swaps the cells of states 5 and 6, from 1 and 0 to 0 and 1.
    b.set_toggle_alt_style();
    EXPECT_EQ(box->m_state_cells[5], 0);
    EXPECT_EQ(box->m_state_cells[6], 1);
    // Added by id, the box asks the owner for its value.
    b.add_checkbox_by_id("By id", 21, 0);
    EXPECT_EQ(dynamic_cast<gui_toggle_button*>(b.m_last)->m_controls, static_cast<gui_controls_provider*>(&owner));

    // At scale 2 the sheet's double-size name is asked for.
    gui_layout_builder twice(&owner, &gui_default_skin, 2.0f);
    twice.begin_column(0, 0, "c");
    twice.add_checkbox_by_id("x", 1, 0);
    // At scale 2 "2x" is put before the extension of the sheet's name.
    EXPECT_EQ(dynamic_cast<gui_toggle_button*>(twice.m_last)->m_image, "dg_checkbox2x.png");
    delete twice.m_top;
}

TEST_F(LayoutBuilder, TheRadioSheetFollowsTheStylesTextHeight) {
    // Fonts of the style's type whose text heights are 16 and 17.
    std::unique_ptr<OGL_font> at16, at17;
    // Sizes are searched in quarter steps until a font of each text height turns up, so no size
    // has to be hard-coded for this face.
    for (float size = 8.0f; size < 24.0f && !(at16 && at17); size += 0.25f) {
        auto f = std::make_unique<OGL_font>(2);
        f->init("RESOURCE:DejaVuSans.ttf", 0, 0.0f, 0.0f, size, 1.0f);
        if (f->text_height() == 16.0f && !at16) at16 = std::move(f);
        else if (f->text_height() == 17.0f && !at17) at17 = std::move(f);
    }
    ASSERT_TRUE(at16 && at17);
    b.begin_column(0, 0, "c");
    for (auto& [font, sheet] : {std::pair<OGL_font*, const char*>{at16.get(), "dg_radiobutton.png"},
                                {at17.get(), "dg_radiobutton_large.png"}}) {
        OGL_font* old = gui_swap_font_for_test(0, font);  // style 0 uses type 0
        // The sheet is chosen when the widget is made: text height 16 gives the plain sheet, 17
        // the large one.
        gui_widget* w = b.add_radio_button("Choice", 2, 8, 0, "focus_res_square.png");
        // Putting the old font back keeps the process-wide type 0 for other tests.
        gui_swap_font_for_test(0, old);
        auto* radio = dynamic_cast<gui_radio_button*>(w);
        ASSERT_NE(radio, nullptr);
        EXPECT_EQ(radio->m_image, sheet);
        EXPECT_EQ(radio->m_group, 2);
        EXPECT_EQ(radio->m_radios, static_cast<gui_radio_button_provider*>(&owner));
        EXPECT_EQ(radio->m_focus_image, "focus_res_square.png");
        EXPECT_FALSE(radio->m_hover_enabled);
        EXPECT_EQ(radio->m_state_cells[3], 5);
    }
}

TEST_F(LayoutBuilder, TextsImagesAndPlacards) {
    b.begin_column(0, 0, "c");
    gui_text* t = b.add_text(7, 0);
    EXPECT_EQ(t->m_provider, static_cast<gui_text_provider*>(&owner));
    EXPECT_EQ(t->m_id, 7);
    // Text added by id asks the owner and does not own it.
    EXPECT_FALSE(t->m_owns_provider);
    b.set_text_align(2);
    b.set_text_wrap(0);
    EXPECT_EQ(t->m_alignment, 2);
    EXPECT_FALSE(t->m_wrap);
    // Static text gets a provider of its own that the widget owns and that answers with the fixed
    // words.
    gui_text* fixed = b.add_static_text("Fixed words", 0);
    EXPECT_TRUE(fixed->m_owns_provider);
    std::string text;
    fixed->m_provider->get_text(-1, text);
    EXPECT_EQ(text, "Fixed words");
    // The image widget gets its own name provider, the given visibility and fit, and the clip
    // flag.
    b.add_image("picture.png", 3, 1, 0.5f, 1, 1);
    auto* image = dynamic_cast<gui_image*>(b.m_last);
    ASSERT_NE(image, nullptr);
    EXPECT_FLOAT_EQ(image->m_visibility, 0.5f);
    EXPECT_EQ(image->m_flags & gui_flag_clip, gui_flag_clip);
    EXPECT_EQ(image->m_fit, 1);
    image->m_provider->get_image_name(-1, text);
    EXPECT_EQ(text, "picture.png");
    b.add_placard("placard.png");
    auto* placard = dynamic_cast<gui_placard*>(b.m_last);
    ASSERT_NE(placard, nullptr);
    EXPECT_EQ(placard->m_image, "placard.png");
    // A placard has no provider and draws the fixed image.
    EXPECT_EQ(placard->m_provider, nullptr);
    EXPECT_EQ(placard->m_image_preset, 0);
}

TEST_F(LayoutBuilder, ADropdownAsksTheOwnerWithTheSkinsImagesAndStyles) {
    b.begin_column(0, 0, "c");
    // The closed and entry images come from the skin and the text style from style 39.
    b.add_dropdown(14);
    auto* d = dynamic_cast<gui_dropdown*>(b.m_last);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->m_id, 14);
    EXPECT_EQ(d->m_provider, static_cast<gui_dropdown_provider*>(&owner));
    EXPECT_EQ(d->m_owns_provider, 0);
    EXPECT_EQ(d->m_closed_image, "dropdown.png");
    EXPECT_EQ(d->m_entry_image, "button_rad_v11_dropdown.png");
    gui_text_style s39;
    gui_get_text_style(39, &s39);
    EXPECT_EQ(d->m_text_style.font_type, s39.font_type);
    EXPECT_EQ(d->m_text_style.text_color, s39.text_color);
}

TEST_F(LayoutBuilder, EditFieldsTheirFramesColoursAndAcceptedKeys) {
    b.begin_column(0, 0, "c");
    // Fonts are the caller's here: the toolkit's are made once per process.
    OGL_font own(2);
    own.init("RESOURCE:DejaVuSans.ttf", 0, 0.0f, 0.0f, 12.0f, 1.0f);
    // Type 9 is swapped only around the add, proving the field takes that type's font when it is
    // made.
    OGL_font* old = gui_swap_font_for_test(9, &own);
    b.add_edit_field(6, 9, 1, 120, 1, 4, 1, "Folder text_box");
    gui_swap_font_for_test(9, old);
    auto* e = dynamic_cast<gui_edit_text*>(b.m_last);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->m_font, &own);
    EXPECT_EQ(e->m_display_mode, 1);
    EXPECT_EQ(e->m_minimum_width, 120);
    EXPECT_EQ(e->m_live_update, 1);
    EXPECT_EQ(e->m_margin, 4);
    EXPECT_EQ(e->m_frame_image, "fill_box_text_spacious.png");
    EXPECT_EQ(e->get_debug_label(), "Folder text_box");
    b.set_edit_setting_1(1);
    b.set_edit_setting_2(2);
    b.set_edit_setting_3(3);
    b.set_edit_setting_4(4);
    b.set_edit_setting_5(5);
    // The five settings go to caret, focused text, unfocused text, fourth and selection colours in
    // that order.
    EXPECT_EQ(std::vector<int>({e->m_caret_color, e->m_focused_text_color, e->m_unfocused_text_color,
                                e->m_fourth_color, e->m_selection_color}),
              (std::vector<int>{1, 2, 3, 4, 5}));
    b.set_edit_charset(1);
    // Charset 1 clears bit 0x0200 from the mask that charset 0 sets: 0x1FFE becomes 0x1DFE.
    EXPECT_EQ(e->m_key_mask, 0x1DFE);
    b.set_edit_charset(0);
    EXPECT_EQ(e->m_key_mask, 0x1FFE);
    // The field points at own, so the tree is freed while own still exists, and m_top is cleared
    // so TearDown does not free it twice.
    delete b.m_top;
    b.m_top = nullptr;
}

// A screen as the installer builds them, laid out at 800 x 600: a header column
// with margins, a right-aligned button row at the bottom, a filled side column and
// a filled content row; the rectangles worked out from the containers' rules.
TEST_F(LayoutBuilder, AScreenLaysOutToItsRectanglesAt800By600) {
    std::map<std::string, gui_widget*> w;
    // Each box is a layout_box with a fixed minimum size, added to the current container and
    // recorded by name.
    const auto box = [&](const std::string& name, int width, int height) {
        w[name] = new layout_box(nullptr, width, height);
        b.add_widget(w[name]);
    };
    w["screen"] = b.begin_packer("screen");
    b.pack_top();
    w["header"] = b.begin_column(gui_align_fill, gui_align_top, "header");
    b.set_margins(10, 4, 10, 6);
    box("A", 300, 30);
    box("B", 200, 20);
    b.end_container();
    b.pack_bottom();
    b.begin_row_with_margins(gui_align_right, gui_align_center, 8, 8, 8, 8, 12, "buttons");
    w["buttons"] = b.current();
    box("C", 100, 40);
    box("D", 120, 40);
    b.end_container();
    b.pack_left();
    w["side"] = b.begin_filled_column(gui_align_fill, "side");
    box("E", 150, 20);
    b.add_spacer();
    w["spacer"] = b.m_last;
    b.end_container();
    b.pack_fill();
    w["content"] = b.begin_filled_row(gui_align_fill, "content");
    box("F", 10, 10);
    box("G", 10, 10);
    b.end_container();
    b.end_container();

    const gui_rect screen{0, 0, 800, 600};
    // y grows upward, so the header is at the top.
    gui_layout_pass(b.m_top, &screen);
    // Header: 30 + 20 + spacing 10 + margins 4 and 6 = 70, so 530 to 600. Buttons: 40 + 8 + 8 = 56
    // high, and right-aligned widths 100 + 12 + 120 = 232 put C at 800 − 8 − 232 = 560. The side
    // column is 150 wide from E and splits its 474 evenly, 237 each. The content's 650 splits into
    // 325 for F and G.
    const std::map<std::string, std::vector<int>> want = {
        {"screen", {0, 0, 800, 600}},   {"header", {0, 530, 800, 600}},  {"A", {10, 564, 790, 594}},
        {"B", {10, 534, 790, 554}},     {"buttons", {0, 0, 800, 56}},    {"C", {560, 8, 660, 48}},
        {"D", {672, 8, 792, 48}},       {"side", {0, 56, 150, 530}},     {"E", {0, 293, 150, 530}},
        {"spacer", {0, 56, 150, 293}},  {"content", {150, 56, 800, 530}}, {"F", {150, 56, 475, 530}},
        {"G", {475, 56, 800, 530}},
    };
    // rect_vec turns the bounds into a vector so each rectangle compares as four ints.
    for (const auto& [name, rect] : want) EXPECT_EQ(rect_vec(w[name]->m_bounds), rect) << name;
}

TEST_F(LayoutBuilder, BrokenPreconditionsEndTheProgramWithAFailedAssertion) {
    // The threadsafe style starts each death test in a fresh process instead of forking this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::pair<const char*, std::function<void(gui_layout_builder&)>> cases[] = {
        {"a leaf without an open container", [](gui_layout_builder& lb) { lb.add_spacer(); }},
        {"a setting after end_container",
         [](gui_layout_builder& lb) {
             lb.begin_column(0, 0, "c");
             lb.add_spacer();
             lb.end_container();
             lb.set_help_text("nobody");
         }},
        {"a packer setting on a column",
         [](gui_layout_builder& lb) {
             lb.begin_column(0, 0, "c");
             lb.set_packer_spacing(1, 2);
         }},
        {"one end too many", [](gui_layout_builder& lb) { lb.end_container(); }},
    };
    for (const auto& [what, call] : cases) {
        SCOPED_TRACE(what);
        // Each case runs in a child process with the alert sink installed; a broken precondition
        // must raise alert type 5 and exit with code 1, and std::exit(0) makes a case that does
        // not fail show as the wrong exit code.
        EXPECT_EXIT(
            {
                kt::install_alert_sink();
                gui_layout_builder lb(&owner, &gui_default_skin, 1.0f);
                call(lb);
                std::exit(0);
            },
            ::testing::ExitedWithCode(1), "alert type 5");
    }
}

}  // namespace
