// The agreement page's frame work while its terms scroll (see page_frames.h for how
// frames are timed): the main window showing the wizard's agreement step with the
// navigation-data supplier's long terms in their scroll area, and a recording that
// presses on the scroll bar's thumb, drags it from the top of the track to the
// bottom over three seconds (one move a frame), releases it, then turns the mouse
// wheel one notch a frame over the terms until they are back at the top. The busy
// frames are those in which the thumb is held or the terms moved; the same page's
// other frames are given for comparison. Goal: the mean at most 50%.
// Usage: agreement_page_bench [--shot FILE.png] (also writes a screenshot of the
// page with the terms scrolled halfway).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <ostream>

#include "app/Installer-f/ins_eula.h"
#include "app/Installer-f/ins_ui_main.h"
#include "bench/page_frames.h"
#include "core/GUI/gui_scroll.h"

namespace {

ins_ui_main* main_window = nullptr;

gui_scroll_controller* find_scroll_area(gui_widget* w) {
    if (!w) return nullptr;
    if (auto* s = dynamic_cast<gui_scroll_controller*>(w)) return s;
    for (gui_widget* c : w->m_children)
        if (gui_scroll_controller* s = find_scroll_area(c)) return s;
    return nullptr;
}

gui_scroll_controller* terms() {
    gui_widget_controller* page = main_window ? main_window->body_screen() : nullptr;
    return page ? find_scroll_area(page->m_root_widget) : nullptr;
}

// How far the terms have moved up, as of the last frame, and the farthest seen.
float last_scroll = 0, deepest_scroll = 0;

bool scrolling() {
    gui_scroll_controller* t = terms();
    if (!t || !t->scroller() || !t->vertical_bar()) return false;
    const float y = t->scroller()->m_scroll_y;
    const bool moved = y != last_scroll;
    last_scroll = y;
    deepest_scroll = std::max(deepest_scroll, y);
    return moved || t->vertical_bar()->m_pressed_part == 2;
}

const int drag_moves = 90;

// The thumb dragged from the top of the track to its bottom, then the wheel turned
// back over the middle of the terms.
void write_recording(std::ostream& out) {
    gui_scrollbar* bar = terms()->vertical_bar();
    gui_scroller* view = terms()->scroller();
    gui_scrollbar_geometry g;
    bar->geometry(g);
    const int x = (bar->m_bounds.left + bar->m_bounds.right) / 2;
    const int grab = (g.thumb_start + g.thumb_end) / 2;
    // The thumb's middle ends a little below the middle of its lowest place, as a
    // user's drag overshoots.
    const int end = g.track_start + (g.thumb_end - g.thumb_start) / 2 - 3;
    const page_frames::client_point from = page_frames::to_client(x, grab);
    out << "3 0 2 2 (" << from.x << " " << from.y << " )\n";
    out << "3 1 0 3 (" << from.x << " " << from.y << " 0 )\n";
    page_frames::client_point at = from;
    for (int i = 1; i <= drag_moves; ++i) {
        at = page_frames::to_client(x, grab + (end - grab) * i / drag_moves);
        out << "3 " << i + 1 << " 2 2 (" << at.x << " " << at.y << " )\n";
    }
    out << "3 " << drag_moves + 2 << " 1 3 (" << at.x << " " << at.y << " 0 )\n";
    const page_frames::client_point over = page_frames::to_client(
        (view->m_bounds.left + view->m_bounds.right) / 2, (view->m_bounds.bottom + view->m_bounds.top) / 2);
    out << "3 " << drag_moves + 3 << " 2 2 (" << over.x << " " << over.y << " )\n";
    const int notches = int(std::ceil(view->range(1) / 50.0f));
    for (int i = 0; i < notches; ++i)
        out << "3 " << drag_moves + 4 + i << " 3 4 (" << over.x << " " << over.y << " 0 1 )\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (!page_frames::start_host(argc, argv, "agreement-page-bench", scrolling)) return 2;

    page_frames::one_step_wizard<see_eula> wizard;
    main_window = ins_open_main_window(wizard.steps[0]);
    float range = 0, at_end = -1;
    // The terms scrolled halfway for the picture.
    auto* d = new page_frames::replay_driver(write_recording, [&range, &at_end] {
        gui_scroller* view = terms()->scroller();
        range = view->range(1);
        at_end = view->m_scroll_y;
        view->scroll_to(0.0f, std::round(range * 0.5f));
        last_scroll = view->m_scroll_y;
    }, "agreement");
    MACIBM_run_loop(MACIBM_pre_frame, MACIBM_frame);

    std::printf("frames seen by the driver: %d, signal %d\n", d->frames, int(MACIBM_signal_received()));
    const bool bottom = range > 0 && deepest_scroll >= range, top = at_end == 0.0f;
    std::printf("terms %.0f px taller than their view: the thumb drag reached the bottom: %s (%.1f px down); the wheel "
                "brought them back to the top: %s\n",
                range, bottom ? "yes" : "NO", deepest_scroll, top ? "yes" : "NO");
    const bool ok = page_frames::report("agreement page while its terms scroll", "the same page not scrolling");
    page_frames::finish("agreement", ok && bottom && top);
}
