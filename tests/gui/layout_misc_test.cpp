/*
 * Tests smaller layout behaviours through the shared gui fixture: when a focus subgroup takes
 * focus, how the barrier consumes every kind of input, when a transition counts as done against
 * the global running time, and how a squisher collapsing through its value provider moves its
 * siblings over later layout passes. The transition test sets the running time itself and restores
 * it afterwards.
 */
#include <memory>
#include <string>
#include <vector>

#include "core/GUI/gui_layout.h"
#include "core/ui/ktim.h"
#include "tests/gui/gui_test_util.h"
#include "tests/gui/layout_test_util.h"

namespace {

using LayoutMisc = gui_fixture;

TEST_F(LayoutMisc, FocusSubgroupAcceptsFocusWhenEnabledWithAChild) {
    struct row {
        int enabled;
        bool child;
        bool accepts;
    };
    // Only an enabled group that holds at least one child accepts focus; being enabled or having a
    // child is not enough on its own.
    const row rows[] = {{1, true, true}, {1, false, false}, {0, true, false}};
    for (const row& r : rows) {
        gui_focus_subgroup g(3, nullptr, "focus.png", r.enabled);
        EXPECT_EQ(g.m_flags, gui_flag_no_child_focus_order);
        if (r.child) new layout_box(&g, 1, 1);
        EXPECT_EQ(g.accepts_focus(), r.accepts) << r.enabled << r.child;
    }
}

TEST_F(LayoutMisc, BarrierSwallowsInput) {
    gui_widget desktop(nullptr, 0);
    auto* b = new gui_barrier_widget(&desktop);
    EXPECT_EQ(b->m_parent, &desktop);
    EXPECT_EQ(b->m_alpha, 0.75f);
    EXPECT_TRUE(b->mouse_down(1, 1, 0, 1).handled());
    EXPECT_TRUE(b->wheel(1, 1, 2).handled());
    EXPECT_TRUE(b->key_char('a', 0, 0));
    std::string text = "left over";
    b->m_help_text = "tip";
    // The help text and cursor queries report handled, leave an empty string and cursor 0, and
    // ignore the barrier's own help text.
    EXPECT_TRUE(b->help_text(1, 1, text).handled());
    EXPECT_EQ(text, "");
    int cursor = 5;
    EXPECT_TRUE(b->cursor_at(1, 1, cursor).handled());
    EXPECT_EQ(cursor, 0);
}

TEST_F(LayoutMisc, TransitionIsDoneAtItsEndTime) {
    const double saved = ktim().running_time.load();
    ktim().running_time = 10.0;
    struct row {
        int running;
        float end;
        bool done;
    };
    // With the clock at 10, a stopped transition is done whatever its end time, and a running one
    // is done once its end time is at or before now.
    const row rows[] = {{0, 99.0f, true}, {1, 10.5f, false}, {1, 10.0f, true}, {1, 3.0f, true}};
    for (const row& r : rows) {
        gui_transition_container t(nullptr);
        t.m_running = r.running;
        t.m_end_time = r.end;
        EXPECT_EQ(t.is_done(), r.done) << r.running << " " << r.end;
    }
    ktim().running_time = saved;
}

TEST_F(LayoutMisc, CollapsingASquisherMovesItsNeighboursInTheLayoutPass) {
    value_provider p;
    p.m_values[5] = 1;
    gui_packer packer("", 0, nullptr, "outer");
    auto* column = new gui_row_col(&packer, 1, 0, gui_align_fill, gui_align_top, "column");
    auto* squisher = new gui_squisher(5, column, &p);
    auto* box = new layout_box(squisher, 20, 30);
    auto* spacer = new gui_spacer(column);
    spacer->m_width = spacer->m_height = 10;
    const gui_rect screen{0, 0, 100, 100};
    gui_layout_pass(&packer, &screen);
    EXPECT_EQ(rect_vec(column->m_bounds), (std::vector<int>{0, 0, 100, 100}));
    // Rects read left, bottom, right, top: with value 1 the 30-high box takes the top of the
    // column at 70..100, and the 10-high spacer sits just below at 60..70.
    EXPECT_EQ(rect_vec(box->m_bounds), (std::vector<int>{0, 70, 100, 100}));
    EXPECT_EQ(rect_vec(spacer->m_bounds), (std::vector<int>{0, 60, 100, 70}));
    p.m_values[5] = 0;
    p.notify();
    // The collapsed child's new width asks its parents for a second round; it settles.
    int passes = 0;
    while ((packer.m_dirty & (gui_dirty_layout | gui_dirty_child_layout)) && passes < 4) {
        gui_layout_pass(&packer, nullptr);
        ++passes;
    }
    EXPECT_LE(passes, 2);
    // Collapsed, the box is left as an empty rect at the top edge, and the spacer moves up to
    // 90..100.
    EXPECT_EQ(rect_vec(box->m_bounds), (std::vector<int>{0, 100, 0, 100}));
    EXPECT_EQ(rect_vec(spacer->m_bounds), (std::vector<int>{0, 90, 100, 100}));
}

}  // namespace
