// Arrow-key focus moves inside a focus group: which neighbour each direction
// reaches (aligned and free passes, occlusion, entry masks, hidden widgets and
// islands), the group's keys for entering and leaving it, and the press flag.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/GUI/gui_focus_nav.h"
#include "core/GUI/gui_layout.h"
#include "tests/gui/gui_test_util.h"

namespace {

constexpr int press = gui_mod_key_down, release = gui_mod_key_up;
constexpr int key_left = 1, key_right = 2, key_up = 3, key_down = 4;

test_widget* button_at(const std::string& name, gui_widget* parent, gui_rect r) {
    test_widget* b = make_button(name, parent);
    b->m_bounds = r;
    return b;
}

// A root controller over a 400 x 300 screen holding one focus group, whose child
// row holds the buttons.
struct nav_screen {
    std::unique_ptr<test_controller> controller = std::make_unique<test_controller>("screen");
    test_widget* screen = new test_widget("screen", nullptr);
    gui_focus_subgroup* group = new gui_focus_subgroup(5, screen, "focus.png", 1);
    test_widget* row = new test_widget("row", group);
    nav_screen() {
        for (gui_widget* w : {static_cast<gui_widget*>(screen), static_cast<gui_widget*>(group),
                              static_cast<gui_widget*>(row)})
            w->m_bounds = {0, 0, 400, 300};
        controller->set_root_widget(screen);
        gui_set_root_controller(controller.get(), 0);
    }
    // Keys enter at the focus root and travel down the chain.
    bool key(int k, int flags) { return gui_focus_root()->dispatch_key_down(k, flags, 0); }
};

using FocusNav = gui_fixture;

gui_widget* link(const gui_focus_nav_map& map, gui_widget* q, int d) {
    auto it = map.links.find({q, d});
    return it == map.links.end() ? nullptr : it->second;
}

TEST_F(FocusNav, RightReachesTheNextButtonAndAtTheLastKeepsTheFocusButUsesTheKey) {
    nav_screen s;
    test_widget* b1 = button_at("b1", s.row, {10, 10, 50, 40});
    test_widget* b2 = button_at("b2", s.row, {60, 10, 100, 40});
    test_widget* b3 = button_at("b3", s.row, {110, 10, 150, 40});
    ASSERT_TRUE(gui_take_focus(b1));

    EXPECT_TRUE(s.key(key_right, press));
    EXPECT_EQ(gui_focused_leaf(), b2) << "the second, not the third";
    EXPECT_TRUE(s.key(key_right, press));
    EXPECT_EQ(gui_focused_leaf(), b3);
    b3->m_focus_lost = 0;
    EXPECT_TRUE(s.key(key_right, press)) << "consumed at the edge of the group";
    EXPECT_EQ(gui_focused_leaf(), b3);
    EXPECT_EQ(b3->m_focus_lost, 0);
    EXPECT_TRUE(s.key(key_left, press));
    EXPECT_EQ(gui_focused_leaf(), b2);
    // Nothing above or below: consumed, no move.
    EXPECT_TRUE(s.key(key_up, press));
    EXPECT_TRUE(s.key(key_down, press));
    EXPECT_EQ(gui_focused_leaf(), b2);
}

TEST_F(FocusNav, WithoutThePressFlagNothingMovesAndTheKeyIsNotUsed) {
    nav_screen s;
    test_widget* b1 = button_at("b1", s.row, {10, 10, 50, 40});
    button_at("b2", s.row, {60, 10, 100, 40});
    ASSERT_TRUE(gui_take_focus(b1));
    const int not_pressed[] = {0, release, gui_mod_shift, gui_mod_control | release};
    for (int flags : not_pressed) {
        SCOPED_TRACE(flags);
        EXPECT_FALSE(s.key(key_right, flags));
        EXPECT_FALSE(gui_focus_navigate(key_right, flags, nullptr, s.row, nullptr));
        EXPECT_EQ(gui_focused_leaf(), b1);
    }
    // Other modifiers beside the press flag do not matter; unknown keys do nothing.
    EXPECT_FALSE(s.key(5, press));
    EXPECT_FALSE(s.key(0, press));
    EXPECT_EQ(gui_focused_leaf(), b1);
    EXPECT_TRUE(s.key(key_right, press | gui_mod_shift));
    EXPECT_NE(gui_focused_leaf(), b1);
}

TEST_F(FocusNav, GroupKeysEnterTheGroupOnItsLowestWidgetAndLeaveItOnRelease) {
    nav_screen s;
    // A 2 x 2 grid whose lowest widget is neither the first nor the last child.
    test_widget* top_left = button_at("tl", s.row, {10, 200, 60, 240});
    test_widget* low = button_at("low", s.row, {10, 20, 60, 60});
    test_widget* top_right = button_at("tr", s.row, {100, 200, 150, 240});
    test_widget* mid = button_at("mid", s.row, {100, 100, 150, 140});
    ASSERT_TRUE(gui_take_focus(s.group));
    ASSERT_TRUE(gui_is_focused_leaf(s.group));

    // At the group: the press of 11 is used and does nothing; its release goes in.
    EXPECT_TRUE(s.key(11, press));
    EXPECT_EQ(gui_focused_leaf(), s.group);
    EXPECT_TRUE(s.key(11, release));
    EXPECT_EQ(gui_focused_leaf(), low);

    // Inside: arrows move; 11's release takes the focus back to the group.
    EXPECT_TRUE(s.key(key_up, press));
    EXPECT_EQ(gui_focused_leaf(), top_left);
    EXPECT_TRUE(s.key(11, press));
    EXPECT_EQ(gui_focused_leaf(), top_left);
    EXPECT_TRUE(s.key(11, release));
    EXPECT_EQ(gui_focused_leaf(), s.group);

    // 12 and 16: not handled at the group (press or release), so an outer
    // commander may take them; inside, the press is used and the release leaves.
    for (int k : {12, 16}) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(gui_take_focus(s.group));
        EXPECT_FALSE(s.key(k, press));
        EXPECT_FALSE(s.key(k, release));
        EXPECT_EQ(gui_focused_leaf(), s.group);
        ASSERT_TRUE(gui_take_focus(mid));
        EXPECT_TRUE(s.key(k, press));
        EXPECT_EQ(gui_focused_leaf(), mid);
        EXPECT_TRUE(s.key(k, release));
        EXPECT_EQ(gui_focused_leaf(), s.group);
    }

    // Arrows at the group itself are not the group's to use.
    ASSERT_TRUE(gui_take_focus(s.group));
    EXPECT_FALSE(s.key(key_right, press));
    EXPECT_FALSE(s.key(key_down, press));
    EXPECT_EQ(gui_focused_leaf(), s.group);
    EXPECT_NE(top_right, nullptr);
}

TEST_F(FocusNav, AGroupWithoutChildrenHandlesNoKey) {
    std::unique_ptr<test_controller> c = std::make_unique<test_controller>("screen");
    auto* screen = new test_widget("screen", nullptr);
    auto* group = new gui_focus_subgroup(5, screen, "focus.png", 1);
    c->set_root_widget(screen);
    gui_set_root_controller(c.get(), 0);
    EXPECT_FALSE(group->accepts_focus());
    for (int k : {key_left, key_right, key_up, key_down, 11, 12, 16})
        for (int flags : {press, release}) EXPECT_FALSE(group->key_down(k, flags)) << k << " " << flags;
}

// Rects of named widgets and the neighbour expected from "q" in one direction.
struct link_case {
    const char* name;
    std::vector<std::pair<std::string, gui_rect>> widgets;
    int direction;
    const char* want;  // "" for no link
};

const link_case link_cases[] = {
    {"three in a row: the nearest",
     {{"q", {10, 10, 50, 40}}, {"b2", {60, 10, 100, 40}}, {"b3", {110, 10, 150, 40}}}, gui_nav_right, "b2"},
    {"leftward the same", {{"q", {110, 10, 150, 40}}, {"b1", {10, 10, 50, 40}}, {"b2", {60, 10, 100, 40}}},
     gui_nav_left, "b2"},
    {"nothing ahead, only behind", {{"q", {110, 10, 150, 40}}, {"b1", {10, 10, 50, 40}}}, gui_nav_right, ""},
    {"below and to the right, no overlap: the free pass",
     {{"q", {10, 100, 50, 140}}, {"t", {60, 40, 100, 80}}, {"far", {150, 0, 190, 30}}, {"above", {60, 200, 100, 240}}},
     gui_nav_down, "t"},
    {"an aligned widget wins over a nearer diagonal one",
     {{"q", {0, 100, 40, 140}}, {"aligned", {0, 0, 40, 20}}, {"diagonal", {50, 80, 90, 95}}}, gui_nav_down,
     "aligned"},
    {"equal gaps: the smaller score",
     {{"q", {100, 100, 140, 140}}, {"near", {60, 60, 110, 90}}, {"off", {120, 60, 200, 90}}}, gui_nav_down, "near"},
    {"straight up over a touching edge", {{"q", {0, 0, 40, 40}}, {"u", {0, 40, 40, 80}}}, gui_nav_up, "u"},
    {"a widget across the way down becomes the neighbour",
     {{"q", {0, 200, 40, 240}}, {"t", {100, 0, 140, 40}}, {"across", {60, 100, 200, 120}}}, gui_nav_down, "across"},
    {"a widget beside the way down does not",
     {{"q", {0, 200, 40, 240}}, {"t", {100, 0, 140, 40}}, {"beside", {90, 100, 200, 120}}}, gui_nav_down, "t"},
    {"a widget across the way left becomes the neighbour",
     {{"q", {200, 0, 240, 40}}, {"t", {0, 100, 40, 140}}, {"across", {100, 60, 120, 200}}}, gui_nav_left, "across"},
    {"nothing overlaps and the only one lies sideways: no link",
     {{"q", {0, 0, 40, 40}}, {"side", {60, 0, 100, 40}}}, gui_nav_down, ""},
};

// Ties aside, the answer must not depend on which widget sorts first: every case
// runs with the rects handed out in address order and in reverse.
TEST_F(FocusNav, NeighbourInEachDirection) {
    for (const link_case& c : link_cases) {
        for (bool reverse : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (reverse ? " (reversed)" : ""));
            test_widget root("root", nullptr);
            root.m_bounds = {-1000, -1000, 1000, 1000};
            std::vector<gui_widget*> widgets;
            for (size_t i = 0; i < c.widgets.size(); ++i) widgets.push_back(make_button("w", &root));
            std::sort(widgets.begin(), widgets.end());
            if (reverse) std::reverse(widgets.begin(), widgets.end());
            gui_widget* q = nullptr;
            std::map<gui_widget*, std::string> names;
            for (size_t i = 0; i < c.widgets.size(); ++i) {
                widgets[i]->m_bounds = c.widgets[i].second;
                names[widgets[i]] = c.widgets[i].first;
                if (c.widgets[i].first == "q") q = widgets[i];
            }
            gui_focus_nav_map map;
            gui_focus_nav_collect(map, &root);
            ASSERT_EQ(map.candidates.size(), c.widgets.size());
            gui_focus_nav_compute_links(map);
            auto it = map.links.find({q, c.direction});
            EXPECT_EQ(it == map.links.end() ? std::string() : names[it->second], c.want);
        }
    }
}

TEST_F(FocusNav, EqualCandidatesGoToTheFirstInAddressOrder) {
    test_widget root("root", nullptr);
    root.m_bounds = {0, 0, 400, 300};
    test_widget* q = button_at("q", &root, {100, 200, 140, 240});
    test_widget* a = button_at("a", &root, {60, 100, 100, 140});  // mirror images below q
    test_widget* b = button_at("b", &root, {140, 100, 180, 140});
    gui_focus_nav_map map;
    gui_focus_nav_collect(map, &root);
    gui_focus_nav_compute_links(map);
    EXPECT_EQ(link(map, q, gui_nav_down), std::min(a, b));
}

TEST_F(FocusNav, EntryMasksAndNonCandidatesAreRespected) {
    test_widget root("root", nullptr);
    root.m_bounds = {0, 0, 400, 300};
    test_widget* b1 = button_at("b1", &root, {10, 10, 50, 40});
    test_widget* b2 = button_at("b2", &root, {60, 10, 100, 40});
    test_widget* b3 = button_at("b3", &root, {110, 10, 150, 40});
    {
        // b2 may not be entered from the left side: no link to it, none past it.
        gui_focus_nav_map map;
        gui_focus_nav_collect(map, &root);
        map.candidates[b2].entry_mask = 15 & ~gui_nav_left;
        gui_focus_nav_compute_links(map);
        EXPECT_EQ(map.links.count({b1, gui_nav_right}), 0u);
        EXPECT_EQ(link(map, b3, gui_nav_left), b2) << "entered from its right side";
    }
    {
        // A known widget that may not be chosen is passed over.
        gui_focus_nav_map map;
        gui_focus_nav_collect(map, &root);
        map.candidates[b2].candidate = 0;
        gui_focus_nav_compute_links(map);
        EXPECT_EQ(link(map, b1, gui_nav_right), b3);
        EXPECT_EQ(link(map, b2, gui_nav_right), b3) << "it still has links of its own";
    }
    {
        // A link already present is kept.
        gui_focus_nav_map map;
        gui_focus_nav_collect(map, &root);
        map.links[{b1, gui_nav_right}] = b3;
        gui_focus_nav_compute_links(map);
        EXPECT_EQ(link(map, b1, gui_nav_right), b3);
    }
}

TEST_F(FocusNav, OnlyVisibleFocusableWidgetsAreCollected) {
    test_widget root("root", nullptr);
    root.m_bounds = {0, 0, 200, 100};
    test_widget* shown = button_at("shown", &root, {10, 10, 50, 40});
    test_widget* hidden = button_at("hidden", &root, {60, 10, 100, 40});
    hidden->m_visibility = 0;
    button_at("outside", &root, {300, 10, 340, 40});
    test_widget* clipped = button_at("clipped", &root, {180, 10, 240, 40});
    auto* plain = new test_widget("plain", &root);  // does not take the focus
    plain->m_bounds = {10, 50, 50, 90};
    auto* box = new test_widget("box", &root);  // its children stand for it
    box->m_bounds = {100, 50, 200, 100};
    box->m_accepts = true;
    test_widget* inner = button_at("inner", box, {110, 60, 150, 90});
    auto* closed = new test_widget("closed", &root, gui_flag_no_child_focus_order);  // a nested group
    closed->m_bounds = {0, 0, 10, 10};
    closed->m_accepts = true;
    button_at("in closed", closed, {0, 0, 5, 5});
    auto* empty_box = new test_widget("empty box", &root);  // takes the focus, holds none
    empty_box->m_bounds = {60, 50, 90, 90};
    empty_box->m_accepts = true;

    gui_focus_nav_map map;
    gui_focus_nav_collect(map, &root);
    std::map<gui_widget*, gui_rect> want = {{shown, {10, 10, 50, 40}},
                                            {clipped, {180, 10, 200, 40}},
                                            {inner, {110, 60, 150, 90}},
                                            {closed, {0, 0, 10, 10}},
                                            {empty_box, {60, 50, 90, 90}}};
    std::map<gui_widget*, gui_rect> got;
    for (const auto& [w, c] : map.candidates) {
        got[w] = c.rect;
        EXPECT_EQ(c.candidate, 1);
        EXPECT_EQ(c.entry_mask, 15);
    }
    EXPECT_EQ(got, want);
}

// A widget drawing its children itself (a scroller): its child is navigated on its
// own; what is scrolled out of view is reachable from inside but not from outside.
TEST_F(FocusNav, AChildDrawnByItsParentIsAnIsland) {
    test_widget root("root", nullptr);
    root.m_bounds = {0, 0, 400, 300};
    test_widget* outside = button_at("outside", &root, {10, 100, 50, 140});
    auto* view = new test_widget("view", &root, gui_flag_child_draw_mode);
    view->m_bounds = {100, 100, 200, 200};
    auto* content = new test_widget("content", view);
    content->m_bounds = {100, -100, 200, 200};
    test_widget* in_view = button_at("in view", content, {110, 110, 150, 140});
    test_widget* scrolled_out = button_at("scrolled out", content, {110, 0, 150, 40});

    gui_focus_nav_map map;
    gui_focus_nav_collect(map, &root);
    ASSERT_EQ(map.candidates.size(), 3u);
    EXPECT_EQ(map.candidates[scrolled_out].candidate, 0);
    EXPECT_EQ(map.candidates[in_view].candidate, 1);
    EXPECT_EQ(link(map, in_view, gui_nav_down), scrolled_out) << "the island's own link";
    gui_focus_nav_compute_links(map);
    EXPECT_EQ(link(map, outside, gui_nav_right), in_view);
    EXPECT_EQ(link(map, in_view, gui_nav_down), scrolled_out);
}

struct callback_log {
    std::vector<std::string> steps;
    gui_widget* block = nullptr;
};

void before(void* ctx, gui_focus_nav_map& m) {
    static_cast<callback_log*>(ctx)->steps.push_back("before " + std::to_string(m.candidates.size()));
}
void after_collect(void* ctx, gui_focus_nav_map& m) {
    auto* log = static_cast<callback_log*>(ctx);
    log->steps.push_back("collected " + std::to_string(m.candidates.size()) + " " + std::to_string(m.links.size()));
    if (log->block) m.candidates[log->block].entry_mask = 15 & ~gui_nav_left;
}
void after_links(void* ctx, gui_focus_nav_map& m) {
    static_cast<callback_log*>(ctx)->steps.push_back("links " + std::to_string(m.links.size()));
}

TEST_F(FocusNav, NavigateRunsTheCallbacksAndFallsBackOutsideTheCandidates) {
    nav_screen s;
    test_widget* b1 = button_at("b1", s.row, {10, 10, 50, 40});
    test_widget* b2 = button_at("b2", s.row, {60, 10, 100, 40});
    test_widget* b3 = button_at("b3", s.row, {110, 10, 150, 40});
    test_widget* elsewhere = make_button("elsewhere", s.screen);
    elsewhere->m_bounds = {300, 200, 350, 250};

    // The callbacks see the map at each step and may change it.
    ASSERT_TRUE(gui_take_focus(b1));
    callback_log log{{}, b2};
    EXPECT_TRUE(gui_focus_navigate(key_right, press, &log, s.row, nullptr, before, after_collect, after_links));
    EXPECT_EQ(log.steps, (std::vector<std::string>{"before 0", "collected 3 0", "links 2"}));
    EXPECT_EQ(gui_focused_leaf(), b1) << "b2 may not be entered from the left, nothing is reached past it";

    // From outside the root: the fallback when it is a candidate, else the widget
    // farthest in the direction.
    struct row {
        const char* name;
        int key;
        gui_commander* fallback;
        test_widget* want;
    } rows[] = {
        {"left: the leftmost", key_left, nullptr, b1},
        {"right: the rightmost", key_right, nullptr, b3},
        {"the fallback", key_right, b2, b2},
        {"a fallback outside the candidates", key_left, s.screen, b1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(gui_take_focus(elsewhere));
        EXPECT_TRUE(gui_focus_navigate(r.key, press, nullptr, s.row, r.fallback));
        EXPECT_EQ(gui_focused_leaf(), r.want);
    }

    // Nothing to go to.
    ASSERT_TRUE(gui_take_focus(elsewhere));
    auto* bare = new test_widget("bare", s.screen);
    bare->m_bounds = {0, 0, 100, 100};
    EXPECT_FALSE(gui_focus_navigate(key_right, press, nullptr, bare, nullptr));
    EXPECT_FALSE(gui_focus_navigate(key_right, press, nullptr, nullptr, nullptr));
    EXPECT_EQ(gui_focused_leaf(), elsewhere);
}

TEST_F(FocusNav, DirectionsAndTheirOpposites) {
    EXPECT_EQ(gui_nav_opposite(gui_nav_left), gui_nav_right);
    EXPECT_EQ(gui_nav_opposite(gui_nav_right), gui_nav_left);
    EXPECT_EQ(gui_nav_opposite(gui_nav_up), gui_nav_down);
    EXPECT_EQ(gui_nav_opposite(gui_nav_down), gui_nav_up);
}

}  // namespace
