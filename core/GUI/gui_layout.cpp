/*
 * Size queries and child placement for several container widgets, in coordinates where top lies
 * above bottom. Each container answers min_width and min_height_for_width from its children's
 * minimums, and layout_children computes one rect per child and applies it through gui_set_bounds.
 * Rows and columns share out spare space by normalised weights, and the packer carves children off
 * the sides of a shrinking cavity. The squisher and the switcher read a value from a controls
 * provider whose change callback invalidates them. The remaining widgets forward pointer input,
 * steer focus or draw a backdrop.
 */
#include "core/GUI/gui_layout.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "core/GUI/gui_decorators.h"
#include "core/GUI/gui_focus_nav.h"
#include "core/GUI/gui_image_cache.h"
#include "core/GUI/gui_nine_slice.h"
#include "core/GUI/gui_providers.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/OGL/OGL_draw_list.h"
#include "core/TEX/tman.h"
#include "core/types/hl_math.h"
#include "core/ui/ktim.h"
#include "core/ui/window_mgr.h"
#include "core/utils/printf_string.h"

namespace {

const char* const h_words[] = {"left", "right", "center", "fill"};
const char* const v_words[] = {"top", "botom", "center", "fill"};

// An alignment outside 0..3 prints "?" instead of reading past the table.
const char* word(const char* const* words, int align) { return align >= 0 && align < 4 ? words[align] : "?"; }

// The ceiling of a / b as int; children whose weight is 0 are left out by callers,
// and a tiny weight's huge quotient is held at the int range.
int ceil_div(int a, float b) { return saturate_to_int(std::ceil(static_cast<float>(a) / b)); }

// A sum of sizes that may reach the int range, held within it.
int saturating_sum(std::initializer_list<int> terms) {
    // Summed in double, so terms near the int limit cannot overflow before saturation.
    double sum = 0;
    for (int t : terms) sum += t;
    return saturate_to_int(sum);
}

}  // namespace

gui_row_col::gui_row_col(gui_widget* parent, int vertical, int proportional, int h_align, int v_align,
                         const std::string& name)
    : gui_widget(parent, 0),
      m_name(name),
      m_vertical(vertical),
      m_h_align(h_align),
      m_v_align(v_align),
      m_proportional(proportional) {}

void gui_row_col::debug_describe(std::string& out, int) {
    out = printf_string("%s linear layout %s (%s/%s)", m_vertical ? "vertical" : "horizontal", m_name.c_str(),
                        word(h_words, m_h_align), word(v_words, m_v_align));
}

// Fills out with one weight per child, in child order, each weight divided by the sum of
// m_weights. A child absent from m_weights gets 0. When the sum is 0, every weight is 0 and false
// tells callers to fall back to alignment. Weights 1 and 3 on two of three children give 0.25,
// 0.75 and 0.
bool gui_row_col::normalised_weights(std::vector<float>& out) const {
    out.clear();
    float sum = 0.0f;
    for (const auto& [child, weight] : m_weights) sum += weight;
    const bool weighted = sum != 0.0f;
    for (gui_widget* child : m_children) {
        auto it = m_weights.find(child);
        const float w = it == m_weights.end() ? 0.0f : it->second;
        out.push_back(weighted ? w / sum : 0.0f);
    }
    return weighted;
}

// A column needs its widest child plus both margins. A fixed row needs the sum of its children's
// widths plus the spacings between them. A proportional row needs each weighted child's minimum
// divided by its share, and the largest such quotient wins; children of weight 0 add nothing.
void gui_row_col::min_width(int& out) {
    const int n = static_cast<int>(m_children.size());
    if (m_vertical) {
        out = 0;
        for (gui_widget* c : m_children) out = std::max(out, c->get_min_width() + m_left_margin + m_right_margin);
        return;
    }
    if (!m_proportional) {
        out = m_left_margin + m_right_margin;
        for (int i = 0; i < n; ++i) out += m_children[i]->get_min_width() + (i + 1 < n ? m_spacing : 0);
        return;
    }
    std::vector<float> w;
    normalised_weights(w);
    int largest = 0;
    for (int i = 0; i < n; ++i) {
        const int m = m_children[i]->get_min_width();
        // A minimum of 30 at weight 0.25 needs 120, and 50 at 0.75 needs 67, so a row 120 wide
        // holds both.
        if (w[i] > 0.0f) largest = std::max(largest, ceil_div(m, w[i]));
    }
    out = saturating_sum({n > 0 ? (n - 1) * m_spacing : 0, m_right_margin, m_left_margin, largest});
}

// In a column, each child is asked its height at the inner width when the column fills
// horizontally, or else at its own minimum width. Fixed heights add up, while proportional ones
// take the largest height over weight, as in min_width. In a row, each child is asked at the width
// layout_children is expected to give it, and the tallest child plus the margins wins.
void gui_row_col::min_height_for_width(int width, int& out) {
    const int n = static_cast<int>(m_children.size());
    const int spacings = n > 0 ? (n - 1) * m_spacing : 0;
    std::vector<float> w;
    normalised_weights(w);
    if (m_vertical) {
        int total = 0;
        for (int i = 0; i < n; ++i) {
            gui_widget* c = m_children[i];
            const int d = m_h_align == gui_align_fill ? width - m_right_margin - m_left_margin : c->get_min_width();
            const int h = c->get_min_height(d);
            if (!m_proportional)
                total = saturating_sum({total, h});
            else if (w[i] > 0.0f)
                total = std::max(total, ceil_div(h, w[i]));
        }
        out = saturating_sum({total, spacings, m_top_margin, m_bottom_margin});
        return;
    }
    const int own = get_min_width();
    out = 0;
    for (int i = 0; i < n; ++i) {
        gui_widget* c = m_children[i];
        // A proportional child gets the inner width less the spacings, times its weight. A fixed
        // child gets its minimum width plus its weighted share of whatever exceeds the row's
        // minimum. With width 300, a row minimum of 200, and a child minimum of 40 at weight 0.5,
        // the child is predicted 40 + 50 = 90.
        const int predicted =
            m_proportional
                ? static_cast<int>(static_cast<float>(width - m_right_margin - m_left_margin - spacings) * w[i])
                : static_cast<int>(static_cast<float>(std::max(0, width - own)) * w[i] +
                                   static_cast<float>(c->get_min_width()));
        out = std::max(out, m_bottom_margin + m_top_margin + c->get_min_height(predicted));
    }
}

// Works inside the bounds less the margins. It places every child along x first, because the y
// pass asks heights at those widths, and then applies all the rects.
void gui_row_col::layout_children() {
    const int n = static_cast<int>(m_children.size());
    if (!n) return;
    const gui_rect& b = m_bounds;
    const int in_left = b.left + m_left_margin;
    // Clamping gives a zero inner size, never a negative one, when the margins exceed the bounds.
    const int in_right = std::max(b.right - m_right_margin, in_left);
    const int in_bottom = b.bottom + m_bottom_margin;
    const int in_top = std::max(b.top - m_top_margin, in_bottom);
    const int in_width = in_right - in_left, in_height = in_top - in_bottom;
    const int spacings = m_spacing * (n - 1);
    std::vector<float> w;
    const bool weighted = normalised_weights(w);
    std::vector<gui_rect> rects(n);

    // Along x.
    if (m_vertical) {
        // f is 1 for right, 0.5 for center and 0 otherwise. A child is offset by f times the free
        // width: on an inner width of 100, a 40-wide child centred starts 30 in.
        const float f = m_h_align == gui_align_right ? 1.0f : m_h_align == gui_align_center ? 0.5f : 0.0f;
        for (int i = 0; i < n; ++i) {
            if (m_h_align == gui_align_fill) {
                rects[i].left = in_left;
                rects[i].right = in_right;
                continue;
            }
            const int t = m_proportional ? 0 : m_children[i]->get_min_width();
            rects[i].left = static_cast<int>(static_cast<float>(in_width - t) * f + static_cast<float>(in_left));
            rects[i].right = rects[i].left + t;
        }
    } else {
        std::vector<int> t(n);
        int sum = 0;
        // Fixed children start at their minimum widths and proportional ones at 0. extra is the
        // width left after those widths and the spacings.
        for (int i = 0; i < n; ++i) sum += t[i] = m_proportional ? 0 : m_children[i]->get_min_width();
        const int extra = in_width - sum - spacings;
        int remaining = std::max(extra, 0);
        int x = in_left;
        // Alignment shifts the row only when there are no weights. With weights, the extra width
        // is handed out instead.
        if (!weighted) {
            if (m_h_align == gui_align_right) x += extra;
            if (m_h_align == gui_align_center) x += extra / 2;
        }
        for (int i = 0; i < n; ++i) {
            // Each share is extra times weight, capped by what is left. With extra 100 and weights
            // 0.25 and 0.75 the shares are 25 and 75. Truncation can leave a few pixels unassigned
            // after the last child.
            const int share = std::min(remaining, static_cast<int>(static_cast<float>(extra) * w[i]));
            rects[i].left = x;
            rects[i].right = x + t[i] + share;
            remaining -= share;
            x = rects[i].right + m_spacing;
        }
    }

    // Along y.
    if (m_vertical) {
        // Heights are asked at the widths set by the x pass. The stack runs downward from in_top.
        std::vector<int> h(n);
        int sum = 0;
        for (int i = 0; i < n; ++i)
            sum += h[i] = m_proportional ? 0 : m_children[i]->get_min_height(rects[i].right - rects[i].left);
        const int extra = in_height - sum - spacings;
        int remaining = std::max(extra, 0);
        int y = in_top;
        if (!weighted) {
            // Bottom alignment starts the stack just high enough for the last child to end at
            // in_bottom. Center alignment lowers the start by half the extra height.
            if (m_v_align == gui_align_bottom) y = in_bottom + sum + spacings;
            if (m_v_align == gui_align_center) y = in_top - extra / 2;
        }
        for (int i = 0; i < n; ++i) {
            const int share = std::min(remaining, static_cast<int>(static_cast<float>(extra) * w[i]));
            rects[i].top = y;
            rects[i].bottom = y - h[i] - share;
            remaining -= share;
            y = rects[i].bottom - m_spacing;
        }
    } else {
        // f is 1 for top, 0.5 for center and 0 otherwise, measured upward from in_bottom.
        const float f = m_v_align == gui_align_top ? 1.0f : m_v_align == gui_align_center ? 0.5f : 0.0f;
        for (int i = 0; i < n; ++i) {
            if (m_v_align == gui_align_fill) {
                rects[i].bottom = in_bottom;
                rects[i].top = in_top;
                continue;
            }
            const int h = m_proportional ? 0 : m_children[i]->get_min_height(rects[i].right - rects[i].left);
            rects[i].bottom = static_cast<int>(static_cast<float>(in_height - h) * f + static_cast<float>(in_bottom));
            rects[i].top = rects[i].bottom + h;
        }
    }

    // Copied first: placing a child may not change the child list, but stays safe if it does.
    const std::vector<gui_widget*> children = m_children;
    for (int i = 0; i < n; ++i) gui_set_bounds(children[i], rects[i]);
}

gui_packer::gui_packer(const std::string& image, int preset, gui_widget* parent, const std::string& name)
    : gui_widget(parent, 0), m_image(image), m_preset(preset), m_name(name) {}

void gui_packer::debug_describe(std::string& out, int) { out = printf_string("packer %s", m_name.c_str()); }

// Walks from the last child outward. A top or bottom child must be as wide as either itself or
// everything placed inside it. Any other counted side adds its width and a spacing, and sides
// numbered above fill are left out.
void gui_packer::min_width(int& out) {
    int r = 0;
    for (size_t i = m_children.size(); i-- > 0;) {
        const int side = side_of(i);
        if (side > gui_side_fill) continue;
        const int m = m_children[i]->get_min_width();
        if (side == gui_side_bottom || side == gui_side_top)
            r = std::max(r, m);
        else
            r += m + m_h_spacing;
    }
    out = r + m_h_spacing;
    if (m_image.empty()) return;
    int w = 0, h = 0;
    gui_image_layout_size(m_image, gui_image_optional, w, h);
    // Presets 0 and 2 need two thirds of the image width plus 1, so a 90-wide image gives 61.
    // Preset 1 needs the full width.
    if (m_preset == 0 || m_preset == 2) out = std::max(out, 2 * w / 3 + 1);
    if (m_preset == 1) out = std::max(out, w);
}

// The first pass follows layout order. Left and right children take their minimum widths out of
// the available width, a center child keeps its own minimum, and any other child gets whatever
// width is left at that point. The second pass walks back outward, as in min_width, with left and
// right children taking the maximum and the rest stacking their heights.
void gui_packer::min_height_for_width(int width, int& out) {
    const size_t n = m_children.size();
    std::vector<int> widths(n);
    int available = width - 2 * m_h_spacing;
    for (size_t i = 0; i < n; ++i) {
        const int side = side_of(i);
        if (side == gui_side_left || side == gui_side_right) {
            widths[i] = m_children[i]->get_min_width();
            available -= widths[i] + m_h_spacing;
        } else if (side == gui_side_center) {
            widths[i] = m_children[i]->get_min_width();
        } else {
            widths[i] = available;
        }
    }
    int r = 0;
    for (size_t i = n; i-- > 0;) {
        const int side = side_of(i);
        const int h = m_children[i]->get_min_height(widths[i]);
        if (side == gui_side_left || side == gui_side_right)
            r = std::max(r, h);
        else
            r += h + m_v_spacing;
    }
    out = r + m_v_spacing;
    if (m_image.empty()) return;
    int w = 0, h = 0;
    gui_image_layout_size(m_image, gui_image_optional, w, h);
    if (m_preset == 0) out = std::max(out, h);
    // Preset 0 needs the full image height, while presets 1 and 2 need two thirds of it plus 1.
    if (m_preset == 1 || m_preset == 2) out = std::max(out, 2 * h / 3 + 1);
}

void gui_packer::layout_children() {
    // The cavity starts as the bounds less one spacing on each side. Each child takes a strip off
    // one of its sides, which shrinks it for the later children, so child order decides the
    // nesting.
    gui_rect cav{m_bounds.left + m_h_spacing, m_bounds.bottom + m_v_spacing, m_bounds.right - m_h_spacing,
                 m_bounds.top - m_v_spacing};
    const std::vector<gui_widget*> children = m_children;
    for (size_t i = 0; i < children.size(); ++i) {
        gui_widget* c = children[i];
        gui_rect r = cav;
        switch (side_of(i)) {
            case gui_side_left:
                r.right = cav.left + c->get_min_width();
                cav.left = r.right + m_h_spacing;
                break;
            case gui_side_right:
                r.left = cav.right - c->get_min_width();
                cav.right = r.left - m_h_spacing;
                break;
            case gui_side_bottom:
                r.top = cav.bottom + c->get_min_height(cav.right - cav.left);
                cav.bottom = r.top + m_v_spacing;
                break;
            case gui_side_top:
                r.bottom = cav.top - c->get_min_height(cav.right - cav.left);
                cav.top = r.bottom - m_v_spacing;
                break;
            // The child keeps its minimum size, centred in the cavity, and the cavity does not
            // shrink. Flooring sends an odd leftover pixel left or down: with a cavity from 0 to
            // 100 and m 41, (100 - 41) * 0.5 = 29.5 gives 29, so the child spans 29 to 70.
            case gui_side_center: {
                const int m = c->get_min_width(), h = c->get_min_height(m);
                r.left = static_cast<int>(std::floor(static_cast<double>(cav.right - m + cav.left) * 0.5));
                r.bottom = static_cast<int>(std::floor(static_cast<double>(cav.top - h + cav.bottom) * 0.5));
                r.right = r.left + m;
                r.top = r.bottom + h;
                break;
            }
            // Any other side takes the whole remaining cavity.
            default:
                break;
        }
        // A cavity that has been used up gives an empty rect rather than an inverted one.
        r.right = std::max(r.right, r.left);
        r.top = std::max(r.top, r.bottom);
        gui_set_bounds(c, r);
    }
}

// Draws only when an image is named, as a nine-slice of the preset over the bounds.
void gui_packer::draw(OGL_draw_list&, const gui_rect&, const gui_rect&) {
    if (!m_image.empty()) gui_draw_nine_slice_preset(m_image, m_preset, m_bounds, gui_effective_visibility(this));
}

// Registers under the widget's id, so a change of the provider's value reaches receive.
gui_squisher::gui_squisher(int id, gui_widget* parent, gui_controls_provider* provider)
    : gui_widget(id, parent, 0), m_provider(provider) {
    if (m_provider) m_provider->add_change_callback(m_id, this, 0, 0);
}

bool gui_squisher::is_open() {
    // The value truncated to int is not 0; asked without the cast, a value that is
    // not a number counts as closed instead of being undefined.
    return m_provider && std::fabs(m_provider->get_value(m_id)) >= 1.0f;
}

// An empty or closed squisher measures 0 in both directions. Only the first child is measured or
// placed.
void gui_squisher::min_width(int& out) {
    out = 0;
    if (m_children.empty() || !is_open()) return;
    out = m_children.front()->get_min_width();
}

void gui_squisher::min_height_for_width(int width, int& out) {
    out = 0;
    if (m_children.empty() || !is_open()) return;
    out = m_children.front()->get_min_height(width);
}

void gui_squisher::layout_children() {
    if (m_children.empty()) return;
    gui_widget* child = m_children.front();
    if (is_open()) {
        gui_set_bounds(child, m_bounds);
        return;
    }
    // A collapsed child cannot keep the keys.
    if (gui_is_on_focus_chain(child)) gui_release_focus(this);
    // The collapsed child gets a zero-size rect at the bottom-left corner.
    gui_set_bounds(child, {m_bounds.left, m_bounds.bottom, m_bounds.left, m_bounds.bottom});
}

void gui_squisher::receive(int64_t, int64_t, UTL_broadcaster*) {
    // Opening or closing changes the size, so the minimums are marked dirty as well as the layout.
    gui_invalidate(this, gui_dirty_layout | gui_dirty_min_width | gui_dirty_min_height);
}

gui_switcher::gui_switcher(int id, gui_controls_provider* provider, gui_widget* parent, bool animated)
    : gui_widget(id, parent, animated ? 0x14 : 0), m_provider(provider), m_animated(animated) {
    if (m_provider) m_provider->add_change_callback(m_id, this, 0, 0);
}

// Returns the index of the child whose id equals the provider's value; with ids 5 and 7, a value
// of 7 gives 1. With no provider, a non-finite value or no match, it returns the child count,
// meaning no page.
int gui_switcher::page_index() {
    const int count = static_cast<int>(m_children.size());
    if (!m_provider) return count;
    // A value that is no page id shows no page; it is never converted out of range.
    const float value = m_provider->get_value(m_id);
    if (!std::isfinite(value)) return count;
    const int wanted = saturate_to_int(value);
    for (int i = 0; i < count; ++i)
        if (m_children[i]->m_id == wanted) return i;
    return count;
}

void gui_switcher::min_width(int& out) {
    out = 0;
    for (gui_widget* c : m_children) out = std::max(out, c->get_min_width());
}

void gui_switcher::min_height_for_width(int width, int& out) {
    out = 0;
    for (gui_widget* c : m_children) out = std::max(out, c->get_min_height(width));
}

// Without animation, the position jumps to the page index. With animation, each layout moves it by
// the fraction 7 * step toward the target, so a step of 1/60 covers about 12% of the remaining
// distance. Layout stays invalidated until the position is within 0.001, when it snaps to the
// target. While dragging, the position is left to mouse_drag.
void gui_switcher::layout_children() {
    const int index = page_index();
    const float target = static_cast<float>(index);
    if (!m_animated) {
        m_position = target;
    } else if (!m_dragging) {
        if (m_position != target) gui_invalidate(this, gui_dirty_layout);
        const float c = 7.0f * ktim().step;
        m_position = std::fabs(m_position - target) < 0.001f ? target : (1.0f - c) * m_position + c * target;
    }
    const int width = m_bounds.right - m_bounds.left;
    const std::vector<gui_widget*> children = m_children;
    for (size_t i = 0; i < children.size(); ++i) {
        // Page i sits (i - position) widths from the left edge. With position 1 and width 300,
        // pages 0, 1 and 2 start at -300, 0 and 300. Every page keeps the switcher's width and
        // height.
        const float e = std::roundf((static_cast<float>(i) - m_position) * static_cast<float>(width));
        const int left = static_cast<int>(e + static_cast<float>(m_bounds.left));
        gui_set_bounds(children[i], {left, m_bounds.bottom, m_bounds.right + (left - m_bounds.left), m_bounds.top});
    }
    // Focus follows the shown page when one exists.
    if (index < static_cast<int>(m_children.size()) && m_focused_child != m_children[index])
        gui_set_focused_child(this, m_children[index]);
}

void gui_switcher::receive(int64_t, int64_t, UTL_broadcaster*) { gui_invalidate(this, gui_dirty_layout); }

gui_event_result gui_switcher::mouse_down(float x, float, int pointer, int) {
    // Only an animated switcher takes a drag, and only from pointer 0.
    if (!m_animated || pointer != 0) return gui_not_handled;
    m_last_drag_x = x;
    m_dragging = 1;
    m_last_drag_delta = 0.0f;
    return gui_handled;
}

gui_event_result gui_switcher::mouse_drag(float x, float, int) {
    const float delta = x - m_last_drag_x;
    m_last_drag_delta = delta;
    const float width = static_cast<float>(m_bounds.right - m_bounds.left);
    if (width > 0.0f) {
        // Moving the pointer right lowers the position: a drag of half the width moves it back
        // half a page. A move that would pass the limit is ignored whole, not clamped.
        const float moved = m_position - delta / width;
        // Past the first or last page by at most a fifth of a page.
        if (moved >= -0.2f && moved <= static_cast<float>(m_children.size()) - 1.0f + 0.2f) m_position = moved;
    }
    m_last_drag_x = x;
    gui_invalidate(this, gui_dirty_layout);
    return gui_handled;
}

// Turns at most one page per release. After a slow release the position must be more than half a
// page from the current index. After a fast one, whose last move exceeded 4 pixels, 60 pixels
// suffice, which is 0.2 of a 300-wide page. The new page is set through the provider by its id,
// and layout then eases toward it.
void gui_switcher::mouse_up(float, float, int) {
    const int count = static_cast<int>(m_children.size());
    if (count > 0) {
        const int index = page_index();
        const float d = m_position - static_cast<float>(index);
        const float width = static_cast<float>(m_bounds.right - m_bounds.left);
        const float threshold = std::fabs(m_last_drag_delta) > 4.0f ? 60.0f / width : 0.5f;
        if ((d < -threshold && index > 0) || (d > threshold && index < count - 1)) {
            const int page = static_cast<int>(std::roundf(static_cast<float>(index) + (d < 0.0f ? -1.0f : 1.0f)));
            if (m_provider && page >= 0 && page < count)
                m_provider->set_value(m_id, static_cast<float>(m_children[page]->m_id));
        }
    }
    m_dragging = 0;
    gui_invalidate(this, gui_dirty_layout);
}

// Ends the drag without changing the value, so the next layouts ease back to the current page.
void gui_switcher::mouse_cancel(int) {
    m_dragging = 0;
    gui_invalidate(this, gui_dirty_layout);
}

// Only the last child is measured and placed.
void gui_unary_container::layout_children() {
    if (!m_children.empty()) gui_set_bounds(m_children.back(), m_bounds);
}

void gui_unary_container::min_width(int& out) { out = m_children.empty() ? 0 : m_children.back()->get_min_width(); }

void gui_unary_container::min_height_for_width(int width, int& out) {
    out = m_children.empty() ? 0 : m_children.back()->get_min_height(width);
}

void gui_wc_placeholder::child_added(gui_widget* child) {
    // Only the child itself can be a controller's root below this slot; a
    // controller further up owns the placeholder, and linking to it would close
    // the focus chain into a loop.
    gui_widget_controller* owner = child->m_owning_controller;
    if (owner && owner->m_root_widget == child)
        gui_set_focused_child(this, owner);
    else
        gui_set_focused_child(this, child);
}

// For key 11, the press is swallowed and only the release acts. From the group itself it navigates
// into the first child, and from inside it takes focus back to the group. Keys 12 and 16 likewise
// return focus to the group on release but go unhandled at the group. Any other key is unhandled
// at the group, and from inside it goes to focus navigation from the first child.
bool gui_focus_subgroup::key_down(int key, int flags) {
    if (m_children.empty()) return false;
    const bool at_group = gui_is_focused_leaf(this);
    const bool release = (flags & gui_mod_key_up) != 0;
    if (key == 11) {
        if (!release) return true;
        if (at_group) gui_focus_navigate(4, gui_mod_key_down, nullptr, m_children.front(), nullptr);
        else gui_take_focus(this);
        return true;
    }
    if (key == 12 || key == 16) {
        if (at_group) return false;
        if (release) gui_take_focus(this);
        return true;
    }
    if (at_group) return false;
    return gui_focus_navigate(key, flags, nullptr, m_children.front(), nullptr);
}

void gui_focus_subgroup::draw(OGL_draw_list& dl, const gui_rect&, const gui_rect&) {
    // The focus frame is drawn only while the group itself is the focused leaf, not one of its
    // children.
    if (gui_is_focused_leaf(this)) gui_draw_focus_frame(dl, m_bounds, m_focus_image_name, 2);
}

// Left null, the barrier always draws its backdrop.
gui_barrier_layer_fn gui_barrier_offscreen_layer = nullptr;

void gui_barrier_widget::draw(OGL_draw_list& dl, const gui_rect&, const gui_rect&) {
    // A modal window drawn off screen for the main window brings its own backdrop.
    if (kestrion_window* main = WMG_main_window_object())
        if (gui_barrier_offscreen_layer && gui_barrier_offscreen_layer(m_desktop, main) > 2) return;
    // Fills the bounds with black at m_alpha.
    dl.set_texture(tman::cached_textures[1]);
    dl.set_rgba(0.0f, 0.0f, 0.0f, m_alpha);
    gui_push_rect_strip(dl, m_bounds, 1.0f, 1.0f);
}

gui_event_result gui_mouse_catcher::mouse_down(float x, float y, int pointer, int clicks) {
    // Without a provider, the input goes unhandled and so passes on.
    return m_provider ? m_provider->mouse_down(x, y, pointer, clicks) : gui_not_handled;
}

gui_event_result gui_mouse_catcher::mouse_drag(float x, float y, int pointer) {
    return m_provider ? m_provider->mouse_drag(x, y, pointer) : gui_not_handled;
}

void gui_mouse_catcher::mouse_up(float x, float y, int pointer) {
    if (m_provider) m_provider->mouse_up(x, y, pointer);
}

void gui_mouse_catcher::mouse_cancel(int pointer) {
    if (m_provider) m_provider->mouse_cancel(pointer);
}

gui_event_result gui_mouse_catcher::wheel(float x, float y, int clicks) {
    return m_provider ? m_provider->wheel(x, y, clicks) : gui_not_handled;
}

// Sets cursor 0 only while hovered; otherwise the choice is left to other widgets.
gui_event_result gui_mouse_catcher::cursor_at(float, float, int& cursor) {
    if (!is_hovered()) return gui_not_handled;
    cursor = 0;
    return gui_handled;
}

// Only the first child is placed, while the minimum sizes below take the largest over every child.
void gui_mouse_catcher::layout_children() {
    if (!m_children.empty()) gui_set_bounds(m_children.front(), m_bounds);
}

void gui_mouse_catcher::min_width(int& out) {
    out = 0;
    for (gui_widget* c : m_children) out = std::max(out, c->get_min_width());
}

void gui_mouse_catcher::min_height_for_width(int width, int& out) {
    out = 0;
    for (gui_widget* c : m_children) out = std::max(out, c->get_min_height(width));
}

bool gui_transition_container::is_done() const {
    // The end time is compared in double against the running time.
    return !m_running || ktim().running_time.load() >= static_cast<double>(m_end_time);
}
