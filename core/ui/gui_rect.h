#pragma once
// Rectangles of the two coordinate spaces that meet in the host.

// Desktop pixels, y growing downward.
struct MACIBM_rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const MACIBM_rect&) const = default;
};

// Interface units, y growing upward.
struct gui_rect {
    int left = 0, bottom = 0, right = 0, top = 0;
    bool operator==(const gui_rect&) const = default;
};
