#pragma once
// Moving the keyboard focus with the arrow keys to the nearest focusable widget in
// the pressed direction, judged by the widgets' visible rects. A map of the
// candidates and their neighbour links is built for each move and thrown away.
#include <cstdint>
#include <map>
#include <utility>

#include "core/ui/gui_rect.h"

class gui_commander;
class gui_widget;

// Direction bits.
enum : int { gui_nav_left = 1, gui_nav_down = 2, gui_nav_right = 4, gui_nav_up = 8 };

inline int gui_nav_opposite(int d) { return d <= 2 ? d * 4 : d / 4; }

struct gui_focus_nav_candidate {
    gui_rect rect;           // visible rect within the root
    uint8_t candidate = 1;   // 0: known, but never chosen
    int entry_mask = 15;     // directions from which it may be entered
};

// Both maps are ordered by the widget's address; that order breaks ties.
struct gui_focus_nav_map {
    std::map<gui_widget*, gui_focus_nav_candidate> candidates;
    std::map<std::pair<gui_widget*, int>, gui_widget*> links;
};

using gui_focus_nav_callback = void (*)(void* context, gui_focus_nav_map& map);

// Enters the focusable widgets under root into the map.
void gui_focus_nav_collect(gui_focus_nav_map& map, gui_widget* root);
// Fills the links of every candidate in every direction it lacks one for.
void gui_focus_nav_compute_links(gui_focus_nav_map& map);

// Key 1 left, 2 right, 3 up, 4 down, only with flag 8 (a press). The callbacks run
// before the collection, after it and after the links; each may be null.
bool gui_focus_navigate(int key, int flags, void* context, gui_widget* root, gui_commander* fallback,
                        gui_focus_nav_callback before_collect = nullptr,
                        gui_focus_nav_callback after_collect = nullptr,
                        gui_focus_nav_callback after_links = nullptr);
