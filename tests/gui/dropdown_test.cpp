// The dropdown: the entries its popup is built from, its sizes, face text and
// cursor, opening and closing through the pointer and key dispatch, choosing an
// entry, rebuilding on a change, and where the popup goes inside the host window
// (real SDL windows under Xvfb).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/GUI/gui_button.h"
#include "core/GUI/gui_desktop.h"
#include "core/GUI/gui_dispatch.h"
#include "core/GUI/gui_dropdown.h"
#include "core/GUI/gui_layout.h"
#include "core/GUI/gui_scroll.h"
#include "core/GUI/gui_text_widgets.h"
#include "core/OGL/OGL_font.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_screen.h"
#include "core/ui/MACIBM_window.h"
#include "core/ui/window_mgr.h"
#include "core/files/FILE_resources.h"
#include "tests/gfx/text_gl_fixture.h"
#include "tests/gui/control_fixture.h"
#include "tests/gui/gui_gl_fixture.h"
#include "tests/gui/main_window_fixture.h"
#include "tests/tex/tex_fixture.h"

namespace {

using controltest::take_queued_text;

struct list_provider : gui_dropdown_provider {
    std::vector<std::string> items;
    int selected = 0;
    bool changed = false;
    std::vector<std::string> calls;
    bool* destroyed = nullptr;

    ~list_provider() override {
        if (destroyed) *destroyed = true;
    }
    int item_count(int) override { return static_cast<int>(items.size()); }
    void item_text(std::string& out, int, int index) override { out = items.at(static_cast<size_t>(index)); }
    void select_item(int id, int index) override {
        calls.push_back("select " + std::to_string(id) + " " + std::to_string(index));
        selected = index;
    }
    int selected_item(int) override { return selected; }
    bool items_changed(int) override {
        const bool c = changed;
        changed = false;
        return c;
    }
};

constexpr int dropdown_id = 5;
const gui_rect whole{0, 0, 800, 600};

class Dropdown : public controltest::control_fixture {
protected:
    void SetUp() override {
        controltest::control_fixture::SetUp();
        windows = &gui_floating_windows();
        ASSERT_TRUE(windows->m_desktop->m_windows.empty()) << "an earlier test left a floating window";
        gui_set_root_controller(windows, 0);
        screen = std::make_unique<test_controller>("screen");
        root = new probe("root", nullptr, whole, nullptr);
        screen->set_root_widget(root);
        windows->add_window(screen.get(), 0, gui_window_plain, true);
    }
    void TearDown() override {
        // The screen takes the dropdown with it; the popup goes at the frame's end.
        screen.reset();
        controltest::control_fixture::TearDown();
    }

    gui_dropdown* make(const gui_rect& bounds, std::vector<std::string> items, int selected = 0) {
        provider.items = std::move(items);
        provider.selected = selected;
        auto* d = new gui_dropdown(dropdown_id, "dropdown.png", "dropdown_expanded.png", "dropdown_expanded_bottom.png",
                                   &provider, root, style(39), false, "button_rad_v11_dropdown.png", style(41));
        gui_set_bounds(d, bounds);
        return d;
    }
    void frame() { gui_do_frame(whole); }
    void press(float x, float y) { gui_mouse_button(at(x, y), 1); }
    void release(float x, float y) { gui_mouse_released(at(x, y)); }
    void click(float x, float y) {
        press(x, y);
        release(x, y);
    }
    bool has_window(gui_dropdown* d) { return windows->has_window(d->m_popup); }
    gui_radio_button* entry(gui_dropdown* d, size_t i) { return dynamic_cast<gui_radio_button*>(d->m_entries.at(i)); }
    // The popup's natural size, as its inner container measures it.
    std::pair<int, int> popup_size(gui_dropdown* d) {
        const int w = d->m_popup_inner->get_min_width();
        return {w, d->m_popup_inner->get_min_height(w)};
    }

    gui_floating_window_mgr* windows = nullptr;
    std::unique_ptr<test_controller> screen;
    probe* root = nullptr;
    list_provider provider;
};

// The real main window, 800 x 600 at {0, 0, 800, 600}; the screen covers it.
class DropdownOnScreen : public Dropdown, protected real_main_window {
protected:
    void SetUp() override {
        start_video();
        if (IsSkipped() || HasFatalFailure()) return;
        gui_rect b;
        create_main(b);
        ASSERT_EQ(b, whole);
        Dropdown::SetUp();
        windows->set_window_state(screen.get(), gui_window_covering, -1);
        frame();
        ASSERT_EQ(root->m_bounds, whole);
    }
    void TearDown() override {
        if (!started) return;
        Dropdown::TearDown();
        stop_video();
    }
    // Opens the popup with a click on the face and lays it out.
    void open_by_click(gui_dropdown* d) {
        const gui_rect f = d->face_rect();
        click(static_cast<float>(f.left + 10), static_cast<float>(f.bottom + 5));
        frame();
        ASSERT_TRUE(d->is_popup_open());
    }
    void click_center(gui_widget* w) {
        click(static_cast<float>(w->m_bounds.left + w->m_bounds.right) / 2.0f,
              static_cast<float>(w->m_bounds.bottom + w->m_bounds.top) / 2.0f);
    }
};

TEST_F(Dropdown, EntriesSeparatorsAndEmptyTexts) {
    gui_dropdown* d = make({100, 400, 300, 430}, {"Alpha", "-", "--", "- ", "", "Omega"});
    ASSERT_EQ(d->m_entries.size(), 6u);
    EXPECT_EQ(d->m_options->m_children, d->m_entries);

    // Only an exact "-" is a separator.
    auto* sep = dynamic_cast<gui_image*>(d->m_entries[1]);
    ASSERT_NE(sep, nullptr);
    std::string name;
    sep->m_provider->get_image_name(-1, name);
    EXPECT_EQ(name, "dropdown_popup_separator.png");
    EXPECT_EQ(sep->m_h_mode, 3);
    EXPECT_EQ(sep->m_v_mode, 1);

    struct row {
        size_t index;
        const char* label;
    } rows[] = {{0, "Alpha"}, {2, "--"}, {3, "- "}, {4, "      "}, {5, "Omega"}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.index);
        gui_radio_button* b = entry(d, r.index);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->m_id, static_cast<int>(r.index));  // the entry index, separators counted
        EXPECT_EQ(b->m_labels[gui_button_normal], r.label);
        EXPECT_EQ(b->m_labels[gui_button_checked], r.label);
        EXPECT_EQ(b->m_radios, d);
        EXPECT_EQ(b->m_image, "button_rad_v11_dropdown.png");
        EXPECT_EQ(b->get_focus_image(), "focus_res_square.png");
        EXPECT_EQ(b->m_cells, 5);  // normal, pressed, hovered, selected, selected and pressed
        EXPECT_EQ(b->m_label_align, 0);
        EXPECT_EQ(b->m_label_inset, 10);
    }
    // The entry without text is as tall as one with text.
    EXPECT_GT(entry(d, 0)->get_min_height(200), 0);
    EXPECT_EQ(entry(d, 4)->get_min_height(200), entry(d, 0)->get_min_height(200));

    // Choosing goes to the provider by the dropdown's id; the group is ignored.
    EXPECT_TRUE(d->is_radio_enabled(7, 3));
    EXPECT_EQ(d->selected_radio(7), 0);
    EXPECT_TRUE(entry(d, 0)->is_checked());
    d->select_radio(7, 3);
    EXPECT_EQ(provider.calls, (std::vector<std::string>{"select 5 3"}));
    EXPECT_TRUE(entry(d, 3)->is_checked());
    std::string text;
    d->get_text(text);
    EXPECT_EQ(text, "- ");
}

TEST_F(Dropdown, SizesFromTheFaceImageAndTheLongestEntry) {
    gui_dropdown* d = make({100, 400, 300, 430}, {"a", "b"});
    EXPECT_EQ(d->get_min_width(), 108);  // the face image is wider than the short texts
    EXPECT_EQ(d->get_min_height(108), 24);

    OGL_font* f = d->m_text_style.get_font();
    ASSERT_NE(f, nullptr);
    const std::string longest = "An entry far too long for the face image";
    provider.items = {"short", longest, "-"};
    d->rebuild_items();
    const int expected = static_cast<int>(std::ceil(f->measure_string(longest))) + 41;
    ASSERT_GT(expected, 108);
    EXPECT_EQ(d->get_min_width(), expected);
    EXPECT_EQ(d->get_min_height(expected), 24);
    // At exactly that width the face shows the whole text.
    gui_set_bounds(d, {0, 0, expected, 24});
    provider.selected = 1;
    take_queued_text();
    d->draw(OGL_main_draw_list(), d->m_bounds, d->m_bounds);
    auto runs = take_queued_text();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].text, longest);
}

TEST_F(Dropdown, TheFaceShowsTheSelectedTextShortenedToFit) {
    gui_dropdown* d = make({100, 400, 250, 430}, {"One", "A much longer entry than the face can hold", "Three"});
    struct row {
        int selected;
        bool shortened;
    } rows[] = {{0, false}, {1, true}, {-1, false}, {3, false}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.selected);
        provider.selected = r.selected;
        take_queued_text();
        d->draw(OGL_main_draw_list(), d->m_bounds, d->m_bounds);
        auto runs = take_queued_text();
        // A selection that is no entry shows no text and asks for none.
        if (r.selected < 0 || r.selected >= 3) {
            for (const auto& q : runs) EXPECT_EQ(q.text, "");
            continue;
        }
        ASSERT_EQ(runs.size(), 1u);
        const std::string& full = provider.items[static_cast<size_t>(r.selected)];
        EXPECT_EQ(runs[0].x, 108.0f);
        EXPECT_EQ(runs[0].y, d->m_text_style.get_font()->centered_baseline(400.0f, 430.0f));
        if (r.shortened) {
            EXPECT_NE(runs[0].text, full);
            EXPECT_EQ(runs[0].text.substr(runs[0].text.size() - 3), "...");
            EXPECT_LE(d->m_text_style.get_font()->measure_string(runs[0].text), 150.0f - 41.0f);
        } else {
            EXPECT_EQ(runs[0].text, full);
        }
    }
}

TEST_F(Dropdown, TheCursorShowsAButtonOnlyWhileClosed) {
    gui_dropdown* d = make({100, 400, 300, 430}, {"a"});
    frame();
    int cursor = 0;
    pointer_at(150, 415);
    EXPECT_EQ(gui_hit_test(150, 415, cursor), 0);
    EXPECT_EQ(cursor, 18);

    pointer_at(500, 100);  // the pointer is elsewhere
    cursor = 0;
    EXPECT_EQ(d->cursor_at(150, 415, cursor), gui_not_handled);

    pointer_at(150, 415);
    d->open_popup();
    cursor = 0;
    EXPECT_EQ(d->cursor_at(150, 415, cursor), gui_not_handled);
    EXPECT_EQ(cursor, 0);
}

// Without a platform window the popup's window covers nothing, so the presses
// reach the face itself whether the popup is open or not.
TEST_F(Dropdown, FacePressesToggleAndACancelledPressOnlyCloses) {
    gui_dropdown* d = make({100, 400, 300, 430}, {"a", "b"});
    frame();
    const gui_rect f = d->face_rect();
    EXPECT_EQ(f, (gui_rect{100, 403, 300, 427}));

    // Outside the face band, but inside the widget: taken, nothing opens.
    press(150, 401);
    EXPECT_EQ(gui_pointer(0)->capture, d);
    release(150, 401);
    EXPECT_FALSE(has_window(d));

    press(300, 427);  // the band's edges count
    EXPECT_TRUE(d->is_popup_open());
    release(300, 427);
    EXPECT_TRUE(d->is_popup_open());
    // Placed below the face; with no host window there are no edges to keep within.
    const auto [w, h] = popup_size(d);
    EXPECT_EQ(d->m_popup_inner->m_bounds, (gui_rect{100, 403 - h, 100 + std::max(200, w), 403}));

    // The press that closes it is then cancelled: it stays closed, no new window.
    press(150, 415);
    EXPECT_FALSE(has_window(d));
    gui_forget_widget(d, true);
    EXPECT_FALSE(has_window(d));
    release(150, 415);
    EXPECT_FALSE(has_window(d));

    // A press that opened the popup and is cancelled closes it again.
    press(150, 415);
    EXPECT_TRUE(d->is_popup_open());
    gui_forget_widget(d, true);
    EXPECT_FALSE(has_window(d));
    // A cancel or a message while closed changes nothing.
    d->mouse_cancel(0);
    d->receive(1, 2, nullptr);
    EXPECT_FALSE(has_window(d));
    EXPECT_TRUE(provider.calls.empty());
}

TEST_F(Dropdown, DestroyingHidesThePopupAtOnceAndDeletesItAtTheFrameEnd) {
    gui_dropdown* d = make({100, 400, 300, 430}, {"a", "b"});
    d->open_popup();
    popup_outer_container_controller* popup = d->m_popup;
    ASSERT_TRUE(windows->is_window_visible(popup));
    delete d;
    EXPECT_FALSE(windows->is_window_visible(popup));
    auto& doomed = gui_delete_later_list();
    EXPECT_NE(std::find(doomed.begin(), doomed.end(), popup), doomed.end());
    gui_end_frame();
    EXPECT_EQ(windows->m_desktop->m_windows.size(), 1u);  // the screen's alone
}

TEST_F(Dropdown, AnOwnedProviderGoesWithTheDropdown) {
    bool destroyed = false;
    auto* p = new list_provider;
    p->items = {"x"};
    p->destroyed = &destroyed;
    auto* d = new gui_dropdown(1, "dropdown.png", "dropdown_expanded.png", "", p, root, style(39), true,
                               "button_rad_v11_dropdown.png", style(41));
    // Without a bottom cap the options container holds the scroll area alone.
    ASSERT_EQ(d->m_popup_inner->m_children.size(), 1u);
    ASSERT_EQ(d->m_popup_inner->m_children[0]->m_children.size(), 1u);
    ASSERT_EQ(d->m_popup_inner->m_children[0]->m_children[0]->m_children.size(), 1u);
    delete d;
    EXPECT_TRUE(destroyed);
}

TEST_F(DropdownOnScreen, ThePopupOpensBelowTheFaceWithinTheWindow) {
    gui_dropdown* d = make({100, 400, 300, 430}, {"One", "Two", "-", "Three"});
    open_by_click(d);
    EXPECT_EQ(windows->window_of(d->m_popup)->m_layer, gui_popup_layer);
    EXPECT_EQ(windows->window_of(d->m_popup)->m_rect, whole);  // it covers the window
    auto [w, h] = popup_size(d);
    ASSERT_LT(w, 200);
    EXPECT_EQ(d->m_popup_inner->m_bounds, (gui_rect{100, 403 - h, 300, 403}));
    // The entries and the bottom cap lie inside, the cap at the bottom.
    for (gui_widget* e : d->m_entries) {
        EXPECT_GE(e->m_bounds.bottom, 403 - h);
        EXPECT_LE(e->m_bounds.top, 403);
    }
    EXPECT_GT(entry(d, 0)->m_bounds.bottom, entry(d, 1)->m_bounds.bottom);
    EXPECT_EQ(gui_focused_leaf(), d->m_popup);

    struct row {
        const char* what;
        gui_rect bounds;
        std::vector<std::string> items;
        // Expected popup rect; -1 for the popup's own size from the given edge.
        int left, bottom, right, top;
    } rows[] = {
        // Near the bottom it moves up to keep 40 pixels, over the dropdown.
        {"near the bottom", {100, 50, 300, 80}, {"One", "Two", "Three"}, 100, 40, 300, -1},
        // A wider popup keeps the left edge...
        {"wide", {100, 400, 160, 430}, {"A long entry that makes the popup wide"}, 100, -1, -1, 403},
        // ...unless it would leave the window on the right.
        {"wide at the right", {700, 400, 760, 430}, {"A long entry that makes the popup wide"}, -1, -1, 800, 403},
        // Partly off the left edge: moved right.
        {"off the left", {-50, 400, 100, 430}, {"x"}, 0, -1, 150, 403},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        provider.items = r.items;
        gui_set_bounds(d, r.bounds);
        d->rebuild_items();  // places the visible popup again
        std::tie(w, h) = popup_size(d);
        const int width = std::max(r.bounds.right - r.bounds.left, w);
        gui_rect want;
        want.left = r.left >= 0 ? r.left : r.right - width;
        want.right = r.right >= 0 ? r.right : want.left + width;
        want.bottom = r.bottom >= 0 ? r.bottom : r.top - h;
        want.top = r.top >= 0 ? r.top : want.bottom + h;
        EXPECT_EQ(d->m_popup_inner->m_bounds, want);
        EXPECT_EQ(want.right - want.left, width);
        EXPECT_EQ(want.top - want.bottom, h);
    }
}

TEST_F(DropdownOnScreen, ATallPopupIsCutToTheWindowAndScrolls) {
    std::vector<std::string> many;
    for (int i = 0; i < 60; ++i) many.push_back("Entry " + std::to_string(i));
    gui_dropdown* d = make({100, 500, 300, 530}, many);
    open_by_click(d);
    const auto [w, h] = popup_size(d);
    ASSERT_GT(h, 520);
    EXPECT_EQ(d->m_popup_inner->m_bounds, (gui_rect{100, 40, 300, 560}));
    // The entries beyond the cut are reached by scrolling.
    EXPECT_GT(d->m_popup_scroller->m_children[0]->m_bounds.top - d->m_popup_scroller->m_children[0]->m_bounds.bottom,
              d->m_popup_scroller->m_bounds.top - d->m_popup_scroller->m_bounds.bottom);
}

TEST_F(DropdownOnScreen, AFaceClickClosesAndTheNextReopensInANewWindowAtTheNewPlace) {
    gui_dropdown* d = make({100, 400, 300, 430}, {"One", "Two"});
    open_by_click(d);
    gui_floating_window_controller* first = windows->window_of(d->m_popup);

    // While open the popup covers the face: the release on it closes the popup.
    click(150, 415);
    EXPECT_FALSE(has_window(d));
    auto& doomed = gui_delete_later_list();
    EXPECT_NE(std::find(doomed.begin(), doomed.end(), first), doomed.end());  // the old window goes for good
    gui_end_frame();

    gui_set_bounds(d, {400, 200, 600, 230});
    frame();
    click(450, 215);
    frame();
    ASSERT_TRUE(d->is_popup_open());
    const auto [w, h] = popup_size(d);
    EXPECT_EQ(d->m_popup_inner->m_bounds, (gui_rect{400, 203 - h, 600, 203}));
    EXPECT_EQ(gui_focused_leaf(), d->m_popup);

    // A release elsewhere on the popup, outside the entries, closes it too; a
    // press inside the popup but not on an entry does not.
    const gui_rect inner = d->m_popup_inner->m_bounds;
    click(static_cast<float>(inner.left + 1), static_cast<float>(inner.bottom + 1));  // on the bottom cap
    EXPECT_TRUE(d->is_popup_open());
    click(700, 500);
    EXPECT_FALSE(has_window(d));
    EXPECT_TRUE(provider.calls.empty());
}

TEST_F(DropdownOnScreen, ChoosingAnEntrySelectsItAndCloses) {
    gui_dropdown* d = make({100, 400, 300, 430}, {"One", "-", "Three"});
    open_by_click(d);
    EXPECT_TRUE(entry(d, 0)->is_checked());
    click_center(entry(d, 2));
    EXPECT_EQ(provider.calls, (std::vector<std::string>{"select 5 2"}));
    EXPECT_FALSE(has_window(d));
    std::string text;
    d->get_text(text);
    EXPECT_EQ(text, "Three");

    // The separator is no choice.
    open_by_click(d);
    click_center(d->m_entries[1]);
    EXPECT_TRUE(d->is_popup_open());
    EXPECT_EQ(provider.calls.size(), 1u);
}

TEST_F(DropdownOnScreen, EveryKeyStopsAtThePopupAndEscapeClosesIt) {
    gui_dropdown* d = make({100, 400, 300, 430}, {"One", "Two"});
    auto* other = make_button("other", root);
    other->m_bounds = {10, 10, 50, 50};
    other->m_takes_keys = true;
    open_by_click(d);
    ASSERT_EQ(gui_focused_leaf(), d->m_popup);

    struct key {
        int c, k, flags;
    } keys[] = {
        {9, 9, gui_mod_key_down},    // Tab moves no focus
        {9, 9, gui_mod_key_down | gui_mod_shift},
        {'a', 'A', gui_mod_key_down},
        {13, 13, gui_mod_key_down},
        {0, 40, gui_mod_key_down},   // an arrow
        {27, 27, gui_mod_key_up},    // Escape released: nothing
    };
    for (const key& k : keys) {
        SCOPED_TRACE(k.k);
        EXPECT_TRUE(gui_key_char(k.c, k.k, k.flags));
        EXPECT_EQ(gui_focused_leaf(), d->m_popup);
        EXPECT_TRUE(d->is_popup_open());
    }
    EXPECT_EQ(other->m_keys, "");

    EXPECT_TRUE(gui_key_char(27, 27, gui_mod_key_down));
    EXPECT_FALSE(has_window(d));
}

TEST_F(DropdownOnScreen, ChangedItemsRebuildOnTheNextDrawAndPlaceTheOpenPopup) {
    gui_dropdown* d = make({100, 400, 300, 430}, {"One", "Two"});
    open_by_click(d);
    const gui_rect before = d->m_popup_inner->m_bounds;

    provider.items = {"One", "Two", "Three", "Four", "A new entry wider than the dropdown itself"};
    // Without the flag nothing is rebuilt.
    d->draw(OGL_main_draw_list(), d->m_bounds, d->m_bounds);
    EXPECT_EQ(d->m_entries.size(), 2u);

    provider.changed = true;
    d->draw(OGL_main_draw_list(), d->m_bounds, d->m_bounds);
    ASSERT_EQ(d->m_entries.size(), 5u);
    EXPECT_EQ(d->m_options->m_children.size(), 5u);
    EXPECT_EQ(entry(d, 4)->m_labels[0], provider.items[4]);
    const auto [w, h] = popup_size(d);
    ASSERT_GT(w, 200);
    EXPECT_EQ(d->m_popup_inner->m_bounds, (gui_rect{100, 403 - h, 100 + w, 403}));
    EXPECT_LT(d->m_popup_inner->m_bounds.bottom, before.bottom);
    // The dropdown measures itself again.
    EXPECT_GT(d->get_min_width(), 108);

    // The rebuilt entries work.
    frame();
    click_center(entry(d, 3));
    EXPECT_EQ(provider.calls, (std::vector<std::string>{"select 5 3"}));
}

// An entry pressed when its dropdown goes: the release must reach nothing freed.
TEST_F(DropdownOnScreen, DestroyedWhileAnEntryIsPressed) {
    gui_dropdown* d = make({100, 400, 300, 430}, {"One", "Two"});
    open_by_click(d);
    gui_widget* e = d->m_entries[1];
    const float x = static_cast<float>(e->m_bounds.left + 5), y = static_cast<float>(e->m_bounds.bottom + 5);
    press(x, y);
    ASSERT_EQ(gui_pointer(0)->capture, e);
    delete d;
    release(x, y);
    EXPECT_TRUE(provider.calls.empty());
    gui_end_frame();
    EXPECT_EQ(windows->m_desktop->m_windows.size(), 1u);  // the screen's alone
}

// The face on a real context: the closed or the open image over the band that
// the closed image's height takes in the middle of the widget.
class DropdownGl : public guigl::gui_gl_test {
protected:
    using rgb = guigl::rgb;
    void SetUp() override {
        guigl::gui_gl_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        OGL_gl().Disable(GL_FRAMEBUFFER_SRGB);
    }
    void TearDown() override {
        if (ready) gui_end_frame();
        guigl::gui_gl_test::TearDown();
    }
};

TEST_F(DropdownGl, TheFaceIsTheClosedOrOpenImageInTheMiddleBand) {
    const rgb red{255, 0, 0}, green{0, 255, 0}, black{0, 0, 0};
    resources.push_back(std::make_unique<FILE_test_resource>("dd_closed.png", solid_png(30, 10, red)));
    resources.push_back(std::make_unique<FILE_test_resource>("dd_open.png", solid_png(30, 10, green)));
    list_provider provider;
    provider.items = {"a"};
    gui_text_style no_text;  // no font: the face alone
    auto d = std::make_unique<gui_dropdown>(1, "dd_closed.png", "dd_open.png", "", &provider, nullptr, no_text, false,
                                            "button_rad_v11_dropdown.png", no_text);
    gui_set_bounds(d.get(), {10, 10, 60, 41});
    EXPECT_EQ(d->face_rect(), (gui_rect{10, 20, 60, 30}));  // (31 - 10) / 2 = 10

    for (bool open : {false, true, false}) {
        SCOPED_TRACE(open);
        if (open) d->open_popup();
        else d->close_popup();
        ASSERT_EQ(d->is_popup_open(), open);
        clear({0, 0, 0});
        d->draw(OGL_main_draw_list(), d->m_bounds, d->m_bounds);
        OGL_main_draw_list().flush();
        const rgb face = open ? green : red;
        EXPECT_EQ(at(11, 25), face);  // stretched over the whole width
        EXPECT_EQ(at(58, 25), face);
        EXPECT_EQ(at(61, 25), black);
        EXPECT_EQ(at(35, 20), face);
        EXPECT_EQ(at(35, 29), face);
        EXPECT_EQ(at(35, 19), black);
        EXPECT_EQ(at(35, 30), black);
    }
}

}  // namespace
