/*
 * Moves keyboard focus by geometry when an arrow key is pressed. Collection walks the widget tree
 * from a root and enters focusable widgets visible within it into a candidate map with their
 * visible rects, preferring focusable descendants over their ancestors. Linking finds each
 * candidate's neighbour in each direction it accepts, and stores a link only when that neighbour
 * accepts entry from the opposite side. gui_focus_navigate runs collection, linking and up to
 * three callbacks in a fixed order. It then follows the focused widget's link, or focuses a
 * fallback or the farthest candidate when no candidate has focus.
 */
#include "core/GUI/gui_focus_nav.h"

#include <cmath>
#include <cstdlib>

#include "core/GUI/gui_commander.h"
#include "core/GUI/gui_widget.h"

namespace {

struct point {
    int x, y;
};

// The middle of a rect's edge on side d.
point edge_mid(const gui_rect& r, int d) {
    // Whole-pixel middles for the segment test in neighbour; halves are truncated, so {0,0,5,5}
    // going down gives (2,0).
    switch (d) {
        case gui_nav_left: return {r.left, (r.bottom + r.top) / 2};
        case gui_nav_down: return {(r.left + r.right) / 2, r.bottom};
        case gui_nav_right: return {r.right, (r.bottom + r.top) / 2};
        default: return {(r.left + r.right) / 2, r.top};
    }
}

// The exact middles, for the score.
void edge_mid_f(const gui_rect& r, int d, float& x, float& y) {
    const float mx = (static_cast<float>(r.left) + static_cast<float>(r.right)) * 0.5f;
    const float my = (static_cast<float>(r.bottom) + static_cast<float>(r.top)) * 0.5f;
    switch (d) {
        case gui_nav_left: x = static_cast<float>(r.left), y = my; break;
        case gui_nav_down: x = mx, y = static_cast<float>(r.bottom); break;
        case gui_nav_right: x = static_cast<float>(r.right), y = my; break;
        default: x = mx, y = static_cast<float>(r.top); break;
    }
}

// How far m lies beyond q's edge in direction d, with y growing upward. It is negative when m
// overlaps q or lies behind that edge.
int gap(const gui_rect& q, const gui_rect& m, int d) {
    switch (d) {
        case gui_nav_left: return q.left - m.right;
        case gui_nav_down: return q.bottom - m.top;
        case gui_nav_right: return m.left - q.right;
        default: return m.bottom - q.top;
    }
}

// Distance over the cosine to the direction: far and off-axis scores high.
int score(const gui_rect& q, const gui_rect& m, int d) {
    // The vector runs from q's edge middle toward d to the middle of m's opposite edge. Example:
    // 30 px straight ahead scores 30, and the same length 60 degrees off axis scores 60.
    float sx, sy, ex, ey;
    edge_mid_f(q, d, sx, sy);
    edge_mid_f(m, gui_nav_opposite(d), ex, ey);
    const float vx = ex - sx, vy = ey - sy;
    const float len = std::sqrt(vx * vx + vy * vy);
    const float ux = len > 0.0f ? vx / len : vx, uy = len > 0.0f ? vy / len : vy;
    const float dir_x = d == gui_nav_left ? -1.0f : d == gui_nav_right ? 1.0f : 0.0f;
    const float dir_y = d == gui_nav_down ? -1.0f : d == gui_nav_up ? 1.0f : 0.0f;
    float cosine = ux * dir_x + uy * dir_y;
    // The cosine is held to at least 0.1 in size with its sign kept, so a backward vector scores
    // negative. A zero cosine becomes 0.1, and coincident middles score 0.
    if (std::fabs(cosine) < 0.1f) cosine = cosine < 0.0f ? -0.1f : 0.1f;
    return static_cast<int>(len / cosine);
}

// Strict overlap of the extents across the direction; sharing only an edge line does not count.
bool overlaps_across(const gui_rect& q, const gui_rect& m, int d) {
    if (d == gui_nav_left || d == gui_nav_right) return m.bottom < q.top && q.bottom < m.top;
    return m.left < q.right && q.left < m.right;
}

// The neighbour of q in direction d, or null.
gui_widget* neighbour(const gui_focus_nav_map& map, gui_widget* q, int d) {
    // First pass: among candidates lined up across the direction and not behind q's edge, the
    // smallest gap wins, and a tie goes to the smaller score.
    const gui_rect& qr = map.candidates.at(q).rect;
    gui_widget* choice = nullptr;
    int best_gap = 0, best_score = 0;
    for (const auto& [m, c] : map.candidates) {
        if (m == q || !c.candidate || !overlaps_across(qr, c.rect, d)) continue;
        const int g = gap(qr, c.rect, d);
        if (g < 0) continue;
        const int s = score(qr, c.rect, d);
        if (!choice || g < best_gap || (g == best_gap && s < best_score)) choice = m, best_gap = g, best_score = s;
    }
    // Second pass, when none lines up: any candidate not behind the edge with a positive score,
    // the lowest score winning. Zero and negative scores never win.
    if (!choice) {
        for (const auto& [m, c] : map.candidates) {
            if (m == q || !c.candidate || gap(qr, c.rect, d) < 0) continue;
            const int s = score(qr, c.rect, d);
            if (s > 0 && (!choice || s < best_score)) choice = m, best_score = s;
        }
    }
    if (!choice) return nullptr;

    // Whatever lies across the way there is nearer, and is met first.
    const gui_widget* first_choice = choice;
    // The segment from q's edge middle to the choice's near edge middle is tested against the near
    // horizontal and vertical edges of every other candidate, whatever its gap. A crossing
    // strictly inside such an edge and nearer than the segment's end replaces the choice. Example:
    // a (0,0), b (100,50) and a rect with bottom 20 spanning x 30..50 give u 20, w = 20*100/50 =
    // 40, a crossing at x 40 and squared distance 2000 < 12500, so that rect is chosen.
    const point a = edge_mid(qr, d), b = edge_mid(map.candidates.at(choice).rect, gui_nav_opposite(d));
    const long long dx = b.x - a.x, dy = b.y - a.y;
    long long best = dx * dx + dy * dy;
    for (const auto& [n, c] : map.candidates) {
        if (n == q || n == first_choice || !c.candidate) continue;
        const gui_rect& r = c.rect;
        if (dy != 0) {
            const long long u = static_cast<long long>(dy < 0 ? r.top : r.bottom) - a.y;
            if (u * dy >= 0) {
                const long long w = u * dx / dy, at = a.x + w;
                if (r.left < at && at < r.right && u * u + w * w < best) choice = n, best = u * u + w * w;
            }
        }
        if (dx != 0) {
            const long long v = static_cast<long long>(dx <= 0 ? r.right : r.left) - a.x;
            if (v * dx >= 0) {
                const long long w = v * dy / dx, at = a.y + w;
                if (r.bottom < at && at < r.top && v * v + w * w < best) choice = n, best = v * v + w * w;
            }
        }
    }
    return choice;
}

// The candidate farthest toward d: the smallest left going left, the smallest bottom going down,
// and the largest right or top otherwise. The first one met wins a tie.
gui_widget* extreme(const gui_focus_nav_map& map, int d) {
    gui_widget* out = nullptr;
    int best = 0;
    for (const auto& [w, c] : map.candidates) {
        if (!c.candidate) continue;
        const gui_rect& r = c.rect;
        const int v = d == gui_nav_left ? -r.left : d == gui_nav_down ? -r.bottom : d == gui_nav_right ? r.right : r.top;
        if (!out || v > best) out = w, best = v;
    }
    return out;
}

// Enters what is focusable under q into the map; answers how many it found.
int list_under(gui_focus_nav_map& map, gui_widget* root, gui_widget* q) {
    // A widget already in the map counts once and is not walked again.
    if (map.candidates.count(q)) return 1;
    gui_rect visible;
    // A widget not visible within the root is skipped, and so is everything under it.
    if (!gui_visible_rect_within(root, q, visible)) return 0;
    // Children are searched first, and a widget with focusable descendants is not entered itself.
    // gui_flag_no_child_focus_order makes the widget be judged alone.
    if (!(q->m_flags & gui_flag_no_child_focus_order)) {
        int found = 0;
        if (q->m_flags & gui_flag_child_draw_mode) {
            // A child drawn by its parent lives in a space of its own: it is
            // navigated on its own, and only what shows within the root may be chosen.
            for (gui_widget* child : q->m_children) {
                // Each such child gets its own map with links computed inside it. Entries not
                // visible within the outer root stay in that map but stop being candidates, and
                // the island's links are merged in as already made.
                gui_focus_nav_map island;
                gui_focus_nav_collect(island, child);
                gui_focus_nav_compute_links(island);
                for (auto& [w, c] : island.candidates) {
                    gui_rect r;
                    if (!gui_visible_rect_within(root, w, r)) c.candidate = 0;
                }
                map.links.insert(island.links.begin(), island.links.end());
                map.candidates.insert(island.candidates.begin(), island.candidates.end());
                found += static_cast<int>(island.candidates.size());
            }
        } else {
            for (gui_widget* child : q->m_children) found += list_under(map, root, child);
        }
        if (found) return found;
    }
    if (!q->accepts_focus()) return 0;
    // Entry mask 15 sets all four direction bits 1, 2, 4 and 8 that linking walks.
    map.candidates.emplace(q, gui_focus_nav_candidate{visible, 1, 15});
    return 1;
}

}  // namespace

void gui_focus_nav_collect(gui_focus_nav_map& map, gui_widget* root) {
    if (root) list_under(map, root, root);
}

void gui_focus_nav_compute_links(gui_focus_nav_map& map) {
    // Directions already linked, by an island or a callback, are kept. Non-candidates still get
    // links out but are never chosen as targets.
    for (const auto& [q, c] : map.candidates)
        for (int d = 1; d <= 8; d <<= 1) {
            if (!(c.entry_mask & d) || map.links.count({q, d})) continue;
            gui_widget* n = neighbour(map, q, d);
            if (n && (map.candidates.at(n).entry_mask & gui_nav_opposite(d))) map.links[{q, d}] = n;
        }
}

bool gui_focus_navigate(int key, int flags, void* context, gui_widget* root, gui_commander* fallback,
                        gui_focus_nav_callback before_collect, gui_focus_nav_callback after_collect,
                        gui_focus_nav_callback after_links) {
    // Only key-down events for keys 1 to 4 (left, right, up, down) are handled; anything else
    // reports the key unused.
    if (!(flags & gui_mod_key_down)) return false;
    int d;
    switch (key) {
        case 1: d = gui_nav_left; break;
        case 2: d = gui_nav_right; break;
        case 3: d = gui_nav_up; break;
        case 4: d = gui_nav_down; break;
        default: return false;
    }
    // The focused leaf counts only if it is a widget.
    gui_widget* leaf = dynamic_cast<gui_widget*>(gui_focused_leaf());
    gui_focus_nav_map map;
    // Callbacks run in this order: before_collect can seed the map, after_collect can edit the
    // candidates and after_links can edit the links.
    if (before_collect) before_collect(context, map);
    gui_focus_nav_collect(map, root);
    if (after_collect) after_collect(context, map);
    gui_focus_nav_compute_links(map);
    if (after_links) after_links(context, map);
    if (map.candidates.empty()) return false;
    if (leaf && map.candidates.count(leaf)) {
        // At the edge of the group the key is still used up.
        auto it = map.links.find({leaf, d});
        if (it != map.links.end() && it->second) gui_take_focus(it->second);
        return true;
    }
    // With no focused candidate, the fallback is used when it is a widget in the map. Otherwise
    // the farthest candidate toward the key is used, so pressing right focuses the rightmost one.
    // The result is what gui_take_focus returns.
    gui_widget* target = dynamic_cast<gui_widget*>(fallback);
    if (!target || !map.candidates.count(target)) target = extreme(map, d);
    return target && gui_take_focus(target);
}
