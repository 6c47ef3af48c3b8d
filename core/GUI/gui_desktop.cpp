/*
 * Keeps the floating windows on a desktop widget: a list of window controllers ordered front to
 * back by layer, a map of running fades keyed by frame, the last seen bounds of each platform
 * window, and an optional barrier widget behind the front modal window. The manager owns the
 * desktop, adds and removes windows around a content controller, and routes show, hide, raise and
 * placement requests to it. Each change of order or visibility ends in restack, which rebuilds the
 * desktop's children from the list and moves focus. While drawing, child_draw_mode picks a mode
 * per child, and composite_child_fbo applies the fade style using blur scratch buffers from the
 * draw hooks. Listeners hear when a modal window shows or hides and when the barrier comes or
 * goes.
 */
#include "core/GUI/gui_desktop.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "core/GUI/gui_decorators.h"
#include "core/GUI/gui_draw.h"
#include "core/GUI/gui_layout.h"
#include "core/OGL/OGL_blur.h"
#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_draw_list.h"
#include "core/OGL/OGL_fixed.h"
#include "core/OGL/OGL_gl.h"
#include "core/OGL/OGL_immediate.h"
#include "core/OGL/OGL_render_target.h"
#include "core/ui/MACIBM_picture.h"
#include "core/ui/MACIBM_screen.h"
#include "core/ui/ktim.h"
#include "core/ui/window_mgr.h"

namespace {

// A function-local static holds the list head, so it exists before any listener registers,
// whatever the order of static construction.
gui_window_listener*& listener_head() {
    static gui_window_listener* head = nullptr;
    return head;
}

template <typename F>
void tell_listeners(F f) {
    for (gui_window_listener* l = listener_head(); l;) {
        // The next link is read before the callback, so a listener that removes itself during the
        // call doesn't break the walk.
        gui_window_listener* next = l->m_next;
        f(l);
        l = next;
    }
}

float now() { return static_cast<float>(ktim().running_time); }

int width_of(const gui_rect& r) { return r.right - r.left; }
int height_of(const gui_rect& r) { return r.top - r.bottom; }

// Converts a rect from UI units to frame buffer pixels by rounding each edge; with scale 1.5, left
// 3 becomes 4.5 and lround gives 5.
gui_rect scaled(const gui_rect& r) {
    const float s = MACIBM_ui_scale();
    return {static_cast<int>(std::lround(r.left * s)), static_cast<int>(std::lround(r.bottom * s)),
            static_cast<int>(std::lround(r.right * s)), static_cast<int>(std::lround(r.top * s))};
}

// The two scratch buffers of the blur, or neither.
bool take_blur_buffers(OGL_render_target*& a, OGL_render_target*& b) {
    const gui_draw_hooks& h = gui_get_draw_hooks();
    a = b = nullptr;
    if (!h.fbo_get) return false;
    a = h.fbo_get(128, 128, 1);
    b = h.fbo_get(128, 128, 2);
    if (a && b) return true;
    // With no release hook a lone buffer is not handed back, but the pointers are still cleared
    // below.
    if (h.fbo_release) {
        if (a) h.fbo_release(a);
        if (b) h.fbo_release(b);
    }
    a = b = nullptr;
    return false;
}

void give_back_blur_buffers(OGL_render_target* a, OGL_render_target* b) {
    const gui_draw_hooks& h = gui_get_draw_hooks();
    if (!h.fbo_release) return;
    h.fbo_release(a);
    h.fbo_release(b);
}

// The frame buffer's picture as one quad over q, at the given alpha.
void draw_target_quad(OGL_render_target* target, const gui_rect& uv, const gui_rect& q, float alpha) {
    OGL_set_state(1, 1, 1, 1, 1, 1);
    target->bind_texture(0);
    gui_set_color(1.0f, 1.0f, 1.0f, alpha);
    const float v[4][4] = {
        {float(q.left), float(q.bottom), float(uv.left), float(uv.bottom)},
        {float(q.left), float(q.top), float(uv.left), float(uv.top)},
        {float(q.right), float(q.top), float(uv.right), float(uv.top)},
        {float(q.right), float(q.bottom), float(uv.right), float(uv.bottom)},
    };
    // Vertices go counter-clockwise from the left-bottom corner, and each texture coordinate is
    // set before its vertex.
    OGL_begin(GL_QUADS);
    for (const auto& p : v) {
        gui_set_texcoord(p[2], p[3]);
        OGL_vertex(p[0], p[1]);
    }
    OGL_end();
}

// Both rects are normalised first, so one with swapped edges still counts; {0,0,10,10} and
// {5,5,20,20} overlap 5 by 5 = 25. Disjoint or merely touching rects give 0, and the long long
// sides keep the product out of int range.
long long overlap_area(const gui_rect& a, const gui_rect& b) {
    const gui_rect n{std::min(a.left, a.right), std::min(a.bottom, a.top), std::max(a.left, a.right),
                     std::max(a.bottom, a.top)};
    const gui_rect m{std::min(b.left, b.right), std::min(b.bottom, b.top), std::max(b.left, b.right),
                     std::max(b.bottom, b.top)};
    const long long w = std::min(n.right, m.right) - std::max(n.left, m.left);
    const long long h = std::min(n.top, m.top) - std::max(n.bottom, m.bottom);
    return (w > 0 && h > 0) ? w * h : 0;
}

// A pop-out without its platform window stays where a free window would be.
bool placed_as_free(const gui_floating_window_controller* w) {
    return w->m_state == gui_window_free || (w->m_state == gui_window_popped_out && !w->m_platform_window);
}

// Returns false with out untouched when there is no main window; callers then leave the window
// where it is.
bool main_bounds(gui_rect& out) {
    kestrion_window* main = WMG_main_window_object();
    if (!main) return false;
    WMG_window_bounds(main, out);
    return true;
}

bool contains_rect(const gui_rect& outer, const gui_rect& inner) {
    return outer.left <= inner.left && outer.bottom <= inner.bottom && outer.right >= inner.right &&
           outer.top >= inner.top;
}

// Whether w, drawn at full alpha, or a widget inside it fills all of area with an
// opaque solid background: then nothing drawn before w shows there. Only widgets
// whose bounds hold the area are followed, so no clip cuts the background short; a
// widget that chooses how its children are drawn may blend or leave them out.
bool paints_opaque_over(const gui_widget* w, const gui_rect& area) {
    if (!w || w->m_visibility < 1.0f || !contains_rect(w->m_bounds, area)) return false;
    for (gui_decorator* d : w->m_decorators) {
        const auto* s = dynamic_cast<const gui_decorator_solid_bkgnd*>(d);
        // Only a solid background at full alpha counts; the rounded background is a different
        // class and never matches here.
        if (s && s->m_alpha >= 1.0f) return true;
    }
    if (w->m_flags & gui_flag_child_draw_mode) return false;
    for (const gui_widget* c : w->m_children)
        if (paints_opaque_over(c, area)) return true;
    return false;
}

}  // namespace

// --- listeners -----------------------------------------------------------------

gui_window_listener::~gui_window_listener() { gui_remove_window_listener(this); }

// Registering twice is a no-op, and new listeners go to the head, so they are told first.
void gui_add_window_listener(gui_window_listener* l) {
    if (!l) return;
    for (gui_window_listener* p = listener_head(); p; p = p->m_next)
        if (p == l) return;
    l->m_next = listener_head();
    listener_head() = l;
}

void gui_remove_window_listener(gui_window_listener* l) {
    // Walks a pointer to each link, so the head and inner nodes are unlinked the same way; a
    // listener not in the list is ignored.
    for (gui_window_listener** p = &listener_head(); *p; p = &(*p)->m_next)
        if (*p == l) {
            *p = l->m_next;
            l->m_next = nullptr;
            return;
        }
}

// --- desktop -------------------------------------------------------------------

gui_desktop_widget::gui_desktop_widget(gui_floating_window_mgr* manager)
    : gui_widget(nullptr, gui_flag_child_draw_mode), m_manager(manager) {}

// m_barrier is owned here; m_windows only holds pointers, and clearing it deletes no window
// controller.
gui_desktop_widget::~gui_desktop_widget() {
    delete m_barrier;
    m_barrier = nullptr;
    m_windows.clear();
    m_screen_rects.clear();
    m_fades.clear();
}

// m_windows runs front to back with higher layers first. Inserting before the first window of the
// same or a lower layer makes w the frontmost of its layer: with layers 3,2,2,1 a new layer-2
// window goes in at index 1.
void gui_desktop_widget::insert_at_front(gui_floating_window_controller* w) {
    auto it = std::find_if(m_windows.begin(), m_windows.end(),
                           [&](const gui_floating_window_controller* o) { return o->m_layer <= w->m_layer; });
    m_windows.insert(it, w);
}

// Inserting before the first window of a strictly lower layer makes w the backmost of its layer:
// with layers 3,2,2,1 a new layer-2 window goes in at index 3.
void gui_desktop_widget::insert_at_back(gui_floating_window_controller* w) {
    auto it = std::find_if(m_windows.begin(), m_windows.end(),
                           [&](const gui_floating_window_controller* o) { return o->m_layer < w->m_layer; });
    m_windows.insert(it, w);
}

// std::list::remove drops every occurrence, so a window listed twice is fully taken out.
void gui_desktop_widget::take_out(gui_floating_window_controller* w) { m_windows.remove(w); }

gui_floating_window_controller* gui_desktop_widget::window_of(gui_widget_controller* content) const {
    if (!content) return nullptr;
    for (gui_floating_window_controller* w : m_windows)
        if (w->m_content == content) return w;
    return nullptr;
}

float gui_desktop_widget::current_alpha(gui_floating_window_controller* w) { return window_alpha(w, nullptr); }

// Without a fade the alpha is 0 or 1 from the frame's visibility. With one, it interpolates
// linearly between start and end time and clamps into the fade's range; 0 to 1 over times 10 to 12
// gives 0.5 at time 11, and a zero-length fade gives the midpoint. Reading at or after the end
// time erases the fade, so this getter is what ends fades, and the style is reported only while
// one still runs.
float gui_desktop_widget::window_alpha(gui_floating_window_controller* w, int* style) {
    if (style) *style = gui_fade_plain;
    auto it = m_fades.find(w->m_frame);
    if (it == m_fades.end()) return w->m_frame->m_visibility > 0.0f ? 1.0f : 0.0f;
    const gui_window_fade f = it->second;
    const float t = now();
    const float lo = std::min(f.start_alpha, f.end_alpha), hi = std::max(f.start_alpha, f.end_alpha);
    float a;
    if (f.end_time == f.start_time) a = (f.start_alpha + f.end_alpha) / 2.0f;
    else a = f.start_alpha + (f.end_alpha - f.start_alpha) * (t - f.start_time) / (f.end_time - f.start_time);
    a = std::clamp(a, lo, hi);
    if (t >= f.end_time) m_fades.erase(it);
    else if (style) *style = f.style;
    return a;
}

// Reports where the window is heading, a running fade's end alpha, without reading the clock or
// erasing anything.
float gui_desktop_widget::target_alpha(gui_floating_window_controller* w) const {
    auto it = m_fades.find(w->m_frame);
    if (it != m_fades.end()) return it->second.end_alpha;
    return w->m_frame->m_visibility > 0.0f ? 1.0f : 0.0f;
}

// Composites the modal windows' alphas front to back with a over b: two at 0.5 give 0.5, then
// 0.75. The list is ordered by layer, so higher layers are skipped and the first lower one ends
// the loop, which also stops once fully opaque.
float gui_desktop_widget::barrier_alpha() {
    float a = 0.0f;
    for (gui_floating_window_controller* w : m_windows) {
        if (w->m_layer < gui_modal_layer) break;
        if (w->m_layer > gui_modal_layer) continue;
        const float c = window_alpha(w);
        a = (1.0f - c) * a + c;
        if (a >= 1.0f) return a;
    }
    return a;
}

// Picks the saved screen rect that r overlaps most; ties keep the earlier index, and -1 means r
// overlaps none.
int gui_desktop_widget::screen_for_rect(const gui_rect& r) const {
    int best = -1;
    long long best_area = 0;
    for (size_t i = 0; i < m_screen_rects.size(); ++i) {
        const long long a = overlap_area(r, m_screen_rects[i]);
        if (a > best_area) best_area = a, best = static_cast<int>(i);
    }
    return best;
}

// The frontmost modal-layer window that is not fully hidden, or null; higher layers are skipped
// and the first lower one ends the search.
gui_floating_window_controller* gui_desktop_widget::top_layer2_window() const {
    for (gui_floating_window_controller* w : m_windows) {
        if (w->m_layer < gui_modal_layer) return nullptr;
        if (w->m_layer > gui_modal_layer) continue;
        if (w->m_frame->m_visibility != 0.0f) return w;
    }
    return nullptr;
}

std::vector<gui_floating_window_controller*> gui_desktop_widget::windows_of_layer(int layer) const {
    std::vector<gui_floating_window_controller*> out;
    for (gui_floating_window_controller* w : m_windows)
        if (w->m_layer == layer) out.push_back(w);
    return out;
}

// Pop-outs, the list front and a window not in the list all count as front. Otherwise the nearest
// window in front of w that isn't popped out decides: w is front of its layer only when that
// window is on a higher layer.
bool gui_desktop_widget::is_front_of_layer(const gui_floating_window_controller* w) const {
    if (w->popped_out() || (!m_windows.empty() && m_windows.front() == w)) return true;
    auto it = std::find(m_windows.begin(), m_windows.end(), w);
    if (it == m_windows.end()) return true;
    while (it != m_windows.begin()) {
        --it;
        if ((*it)->popped_out()) continue;
        return (*it)->m_layer > w->m_layer;
    }
    return true;
}

// The alpha is read before visibility is forced to 1, so a fade-in that interrupts a fade-out
// resumes from there: at alpha 0.4 with duration 2 it runs 1.2 time units from 0.4 to 1.
void gui_desktop_widget::fade_in_window(gui_floating_window_controller* w, int style, float duration) {
    take_out(w);
    insert_at_front(w);
    const float a = current_alpha(w);
    gui_floating_window_frame* frame = w->m_frame;
    frame->m_visibility = 1.0f;
    if (frame->m_parent != this) frame->set_parent(this);
    restack();
    const float start = now();
    const float end = start + (1.0f - a) * duration;
    // A zero-length fade leaves no entry, so the window is fully shown at once; any timer a
    // fade-out started on the frame is stopped below.
    if (start == end) m_fades.erase(frame);
    else m_fades[frame] = gui_window_fade{start, a, end, 1.0f, style};
    gui_stop_timer(frame);
}

void gui_desktop_widget::fade_out_window(gui_floating_window_controller* w, int style, float duration) {
    const float a = current_alpha(w);
    gui_floating_window_frame* frame = w->m_frame;
    const float start = now();
    // The length scales with the alpha left: alpha 0.5 and duration 2 give 1 time unit. The
    // frame's timer is restarted with an interval reaching from its last firing to the fade's end.
    const float end = start + a * duration;
    if (end != start) {
        m_fades[frame] = gui_window_fade{start, a, end, 0.0f, style};
        gui_stop_timer(frame);
        gui_start_timer(frame);
        frame->m_interval = std::max(0.0f, end - frame->m_last_fire);
    } else {
        // With nothing to fade, the window is hidden at once.
        m_fades.erase(frame);
        gui_stop_timer(frame);
        finish_hide(w);
    }
}

// Moves the window to the back of its layer, detaches its controller from the manager, drops its
// fade and unparents its frame before restacking; only a modal-layer window tells listeners.
void gui_desktop_widget::finish_hide(gui_floating_window_controller* w) {
    take_out(w);
    insert_at_back(w);
    if (w->m_parent == m_manager) gui_widget_controller::detach_child_controller(m_manager, w, true, this);
    m_fades.erase(w->m_frame);
    w->m_frame->m_visibility = 0.0f;
    w->m_frame->set_parent(nullptr);
    restack();
    if (w->m_layer == gui_modal_layer) {
        gui_widget_controller* c = w->m_content;
        tell_listeners([c](gui_window_listener* l) { l->window_hidden(c); });
    }
}

// Unlinks everything tying the window to the desktop: the content's root widget if parented to the
// frame, the content's command parent, the frame, its timer and its fade. The controller is passed
// to delete_later rather than deleted here, and close_window still reads it after this call.
void gui_desktop_widget::remove_window(gui_floating_window_controller* w) {
    take_out(w);
    gui_widget_controller* c = w->m_content;
    if (c) {
        if (c->m_root_widget && c->m_root_widget->m_parent == w->m_frame) c->m_root_widget->set_parent(nullptr);
        gui_set_command_parent(c, nullptr);
    }
    w->m_frame->set_parent(nullptr);
    gui_stop_timer(w->m_frame);
    m_fades.erase(w->m_frame);
    w->m_desktop = nullptr;
    gui_widget_controller::delete_later(w);
}

void gui_desktop_widget::raise_window(gui_floating_window_controller* w) {
    take_out(w);
    insert_at_front(w);
    restack();
}

// First creates or deletes the barrier to match whether a modal window shows, then rebuilds the
// children from the window list, skipping hidden frames and placing the barrier right after the
// front modal window's frame. Focus goes to the frontmost shown window outside the popup layer;
// with none, the desktop takes focus itself if it is on the focus chain.
void gui_desktop_widget::restack() {
    gui_floating_window_controller* top = top_layer2_window();
    if (!top && m_barrier) {
        delete m_barrier;
        m_barrier = nullptr;
        tell_listeners([](gui_window_listener* l) { l->barrier_removed(); });
    } else if (top && !m_barrier) {
        m_barrier = new gui_barrier_widget(this);
        gui_set_bounds(m_barrier, m_bounds);
        tell_listeners([](gui_window_listener* l) { l->barrier_created(); });
    }
    std::vector<gui_widget*> children;
    gui_floating_window_controller* candidate = nullptr;
    for (gui_floating_window_controller* w : m_windows) {
        if (w->m_frame->m_visibility <= 0.0f) continue;
        children.push_back(w->m_frame);
        w->m_frame->m_parent = this;
        if (w == top) children.push_back(m_barrier);
        if (!candidate && w->m_layer != gui_popup_layer) candidate = w;
    }
    m_children = children;
    // Frames shown again may have moved while hidden: the layout pass must reach them.
    gui_invalidate(this, gui_dirty_child_layout);
    if (!candidate) {
        if (gui_is_on_focus_chain(this)) gui_take_focus(this);
    } else if (m_focused_child != candidate) {
        gui_set_focused_child(this, candidate);
    }
}

// The barrier's visibility is refreshed from the modal windows on each call. A window at alpha 0
// returns 0, one at full alpha 1 or, when frosted, 4, and one in between 2; a child not found
// returns 1.
int gui_desktop_widget::child_draw_mode(int, gui_widget* child, gui_rect&, OGL_render_target*&) {
    if (m_barrier && child == m_barrier) {
        m_barrier->m_visibility = barrier_alpha();
        // Under a front window drawn here that paints over all of it the dimming would
        // never show: a full-window blend saved every frame on a software renderer.
        gui_floating_window_controller* top = top_layer2_window();
        if (top && top->m_state != gui_window_popped_out && top->m_state != gui_window_offscreen &&
            window_alpha(top) >= 1.0f && paints_opaque_over(top->m_frame, m_barrier->m_bounds))
            return 0;
        return 1;
    }
    for (gui_floating_window_controller* w : m_windows) {
        if (w->m_frame != child) continue;
        const float a = window_alpha(w);
        // A window still fading draws again next frame.
        if (m_fades.count(w->m_frame)) MACIBM_invalidate_picture();
        if (a <= 0.0f) return 0;
        if (a >= 1.0f) return w->m_kind == gui_window_frosted ? 4 : 1;
        return 2;
    }
    return 1;
}

// The rect is scaled to frame buffer pixels before blurring; without both scratch buffers nothing
// is blurred.
void gui_desktop_widget::blur_behind(const gui_rect& q, float radius, float alpha) {
    OGL_render_target *a = nullptr, *b = nullptr;
    if (!take_blur_buffers(a, b)) return;
    const gui_rect s = scaled(q);
    OGL_blur_rect(nullptr, s, s, radius, a, b, 0, alpha);
    give_back_blur_buffers(a, b);
}

void gui_desktop_widget::before_child_draw(OGL_draw_list& dl, int, gui_widget*, const gui_rect& rect) {
    // Pending draws are flushed so the blur reads what is already drawn, and the draw list's state
    // is reset once the blur has drawn on its own.
    dl.flush();
    blur_behind(rect, 45.1f, 1.0f);
    dl.reset_state();
}

// Applies the window's fade style while compositing its offscreen picture; the plain style falls
// to the default case and draws nothing here.
void gui_desktop_widget::composite_child_fbo(int, gui_widget* child, OGL_render_target* target, const gui_rect& uv,
                                             const gui_rect& q) {
    gui_floating_window_controller* w = nullptr;
    for (gui_floating_window_controller* o : m_windows)
        if (o->m_frame == child) w = o;
    if (!w || !target) return;
    int style = gui_fade_plain;
    const float a = window_alpha(w, &style);
    const bool frosted = w->m_kind == gui_window_frosted;
    switch (style) {
        case gui_fade_blur: {
            OGL_render_target *b1 = nullptr, *b2 = nullptr;
            if (take_blur_buffers(b1, b2)) {
                const gui_rect s = scaled(q);
                // The backdrop of a frosted window blurs more as the window appears and the window
                // itself blurs less: at alpha 0.25 the radii are 11.35 and 33.85.
                if (frosted) OGL_blur_rect(nullptr, s, s, a * 45.0f + 0.1f, b1, b2, 0, 1.0f);
                OGL_blur_rect(target, {0, 0, target->width, target->height}, s, (1.0f - a) * 45.0f + 0.1f, b1, b2, 1,
                              a);
                give_back_blur_buffers(b1, b2);
            } else {
                // Without its scratch buffers the window still shows, plainly dissolved.
                draw_target_quad(target, uv, q, a);
            }
            break;
        }
        case gui_fade_dissolve:
        case gui_fade_zoom: {
            gui_rect r = q;
            if (style == gui_fade_zoom) {
                // Each edge moves from its anchor toward its place by alpha: left 100 at alpha 0.5
                // gives (100 - 10) * 0.5 + 10 = 55, clamped between anchor and edge.
                auto edge = [a](int v, int start) {
                    const float e = (static_cast<float>(v) - start) * a + start;
                    const float lo = std::min<float>(start, v), hi = std::max<float>(start, v);
                    return static_cast<int>(std::clamp(e, lo, hi));
                };
                r = {edge(q.left, 10), edge(q.bottom, 10), edge(q.right, 40), edge(q.top, 40)};
            }
            if (frosted) blur_behind(r, 45.1f, a);
            draw_target_quad(target, uv, r, a);
            break;
        }
        default: break;
    }
}

// Recomputes m_rect for windows whose state ties them to a screen, then marks them for layout;
// free windows, and pop-out or offscreen windows without their platform window, return unchanged.
void gui_desktop_widget::place_by_state(gui_floating_window_controller* w) {
    const int k = w->m_kind == gui_window_decorated ? 1 : 0;
    gui_rect& r = w->m_rect;
    gui_rect s;
    switch (w->m_state) {
        case gui_window_filling: {
            const int g = w->m_state_argument;
            // Argument -1 means the main window, otherwise that screen's full-screen bounds; if
            // those fail, screen 0 falls back to the main window and other screens to an empty
            // rect. The size is clamped to the limits and centred: a 1000-wide screen and max
            // width 800 give width 800 at left + 100.
            if (g == -1 || !WMG_fullscreen_bounds(g, s)) {
                if (g == -1 || g == 0) {
                    if (!main_bounds(s)) return;
                } else {
                    s = {0, 0, 0, 0};
                }
            }
            const int width = std::max(std::min(width_of(s), w->m_max_width), w->m_min_width);
            const int height = std::max(std::min(height_of(s), w->m_max_height), w->m_min_height);
            const int left = s.left + (width_of(s) - width) / 2, bottom = s.bottom + (height_of(s) - height) / 2;
            r = {left, bottom, left + width, bottom + height};
            break;
        }
        case gui_window_covering: WMG_all_bounds(r); break;
        case gui_window_centred: {
            // Keeps the current size and centres it on the named screen, or on the main window for
            // a negative argument or a screen that can't be found.
            const int g = w->m_state_argument;
            if (g < 0 || !WMG_fullscreen_bounds(g, s))
                if (!main_bounds(s)) return;
            const int width = width_of(r), height = height_of(r);
            const int left = s.left + (width_of(s) - width) / 2, bottom = s.bottom + (height_of(s) - height) / 2;
            r = {left, bottom, left + width, bottom + height};
            break;
        }
        case gui_window_popped_out:
            if (!w->m_platform_window) return;
            WMG_window_bounds(w->m_platform_window, s);
            // A decorated window sits 10 inside each side of its platform window; an undecorated
            // one fills it.
            r = {s.left + 10 * k, s.bottom + 10 * k, s.right - 10 * k, s.top - 10 * k};
            break;
        case gui_window_offscreen:
            if (!w->m_offscreen_window) return;
            WMG_offscreen_bounds(w->m_offscreen_window, s);
            // A decorated offscreen window loses 40 at the top instead of 10.
            r = {s.left + 10 * k, s.bottom + 10 * k, s.right - 10 * k, s.top - 40 * k};
            break;
        default: return;
    }
    w->mark_layout();
}

// Before placing windows by state, moves each free window with the screen it mostly covered: that
// screen's size change is shared out by the window's anchors and its offset is added. A screen 200
// wider and unmoved, with left anchor 0 and right anchor 1, keeps the left edge and moves the
// right edge 200. Then the screen rects are saved for next time.
void gui_desktop_widget::layout_children() {
    const gui_rect& p = m_previous_bounds;
    const int count = WMG_window_count();
    // The move runs only when the previous bounds are not inverted; otherwise windows are placed
    // by state alone.
    if (p.right >= p.left && p.top >= p.bottom) {
        for (gui_floating_window_controller* w : m_windows) {
            if (!placed_as_free(w)) continue;
            const int i = screen_for_rect(w->m_rect);
            if (i < 0 || i >= count) continue;
            gui_rect now_rect;
            WMG_window_bounds(WMG_window_at(i), now_rect);
            const gui_rect& saved = m_screen_rects[static_cast<size_t>(i)];
            const float dw = static_cast<float>(width_of(now_rect) - width_of(saved));
            const float dh = static_cast<float>(height_of(now_rect) - height_of(saved));
            const float dl = static_cast<float>(now_rect.left - saved.left);
            const float db = static_cast<float>(now_rect.bottom - saved.bottom);
            gui_rect& r = w->m_rect;
            const gui_rect before = r;
            r.left += static_cast<int>(std::roundf(dw * w->m_left_anchor + dl));
            r.bottom += static_cast<int>(std::roundf(dh * w->m_bottom_anchor + db));
            r.right += static_cast<int>(std::roundf(dw * w->m_right_anchor + dl));
            r.top += static_cast<int>(std::roundf(dh * w->m_top_anchor + db));
            if (!(r == before)) {
                // Unless its flags allow free placement, a moved window is pushed back on screen.
                if (!(w->m_flags & gui_window_free_placement)) w->keep_on_screen(true);
                w->mark_layout();
            }
        }
    }
    for (gui_floating_window_controller* w : m_windows) place_by_state(w);
    m_previous_bounds = m_bounds;
    for (int i = 0; i < count; ++i) {
        kestrion_window* kw = WMG_window_at(i);
        // Pop-out platform windows aren't recorded as screens, and their slots are left as they
        // were.
        if (kw->usage() == wmgr_usage_misc_popout) continue;
        if (m_screen_rects.size() <= static_cast<size_t>(i)) m_screen_rects.resize(static_cast<size_t>(i) + 1);
        WMG_window_bounds(kw, m_screen_rects[static_cast<size_t>(i)]);
    }
    if (m_barrier) gui_set_bounds(m_barrier, m_bounds);
}

// --- manager -------------------------------------------------------------------

gui_floating_window_mgr::gui_floating_window_mgr() : gui_widget_controller("Floating window mgr") {
    m_desktop = new gui_desktop_widget(this);
    set_root_widget(m_desktop);
}

gui_floating_window_mgr::~gui_floating_window_mgr() {
    m_destroying = true;
    // Every window goes now, before the base deletes the shown ones as children;
    // contents stay with whoever opened them.
    const std::list<gui_floating_window_controller*> windows = m_desktop->m_windows;
    for (gui_floating_window_controller* w : windows) {
        gui_widget_controller* c = w->m_content;
        m_desktop->remove_window(w);
        if (c && c->m_parent == w) gui_widget_controller::detach_child_controller(w, c, true, nullptr);
        w->m_content = nullptr;
        if (w->m_parent == this) {
            w->m_parent = nullptr;
            m_children.erase(std::remove(m_children.begin(), m_children.end(), w), m_children.end());
        }
        delete w;
    }
    m_desktop->m_windows.clear();
}

gui_floating_window_controller* gui_floating_window_mgr::window_of(gui_widget_controller* content) const {
    return m_desktop ? m_desktop->window_of(content) : nullptr;
}

// After the base removes the child, a matching window controller is also dropped from the
// desktop's list and its fade discarded; its frame's parent is left as is.
void gui_floating_window_mgr::remove_child(gui_widget_controller* child) {
    gui_widget_controller::remove_child(child);
    for (gui_floating_window_controller* w : m_desktop->m_windows)
        if (w == child) {
            m_desktop->take_out(w);
            m_desktop->m_fades.erase(w->m_frame);
            break;
        }
}

// Always clears depth and stencil. Colour is also cleared to transparent black when the pair's
// second window is set, or to opaque black when r exactly matches the first window, that window
// has an owner or a nonzero usage, and no offscreen drawing is active.
void gui_floating_window_mgr::clear_background(const gui_rect& r) {
    OGL_context* ctx = OGL_current_context();
    if (!ctx) return;
    gui_rect b;
    WMG_window_pair p = WMG_window_for_rect(r, &b);
    OGL_set_depth(ctx, 0, 0);
    OGL_gl_table& gl = OGL_gl();
    // Nothing uses the stencil that shares the depth buffer's words; clearing it
    // along lets the renderer fill whole words instead of keeping the stencil
    // byte of every pixel (the software renderer's depth clear reads and writes
    // each one).
    const GLbitfield depth = GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
    if (p.second) {
        gl.ClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        gl.Clear(GL_COLOR_BUFFER_BIT | depth);
    } else if (p.first && r == b && (p.first->m_owner || p.first->usage() != 0) && !WMG_offscreen_active()) {
        gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        gl.Clear(GL_COLOR_BUFFER_BIT | depth);
    } else {
        gl.Clear(depth);
    }
}

// Null content and content that already has a window are ignored. The window starts hidden at the
// back of its layer, takes the content root's bounds as its rect and adopts the root widget into
// its frame.
void gui_floating_window_mgr::add_window(gui_widget_controller* content, int layer, int kind, bool show_now) {
    if (!content || window_of(content)) return;
    auto* w = new gui_floating_window_controller(this, m_desktop, content, layer, kind);
    w->m_frame->m_visibility = 0.0f;
    if (content->m_root_widget) {
        w->m_rect = content->m_root_widget->m_bounds;
        content->m_root_widget->set_parent(w->m_frame);
    }
    m_desktop->insert_at_back(w);
    if (show_now) show_window(content, true, gui_fade_plain, 0.0f);
}

// Showing a hidden window first makes it a child controller of the manager and, on the modal
// layer, tells listeners before the fade starts; a window already showing just fades in again from
// its current alpha. Hiding a window already at 0 does nothing.
void gui_floating_window_mgr::show_window(gui_widget_controller* content, bool shown, int style, float duration) {
    gui_floating_window_controller* w = window_of(content);
    if (!w) return;
    const float alpha = gui_effective_visibility(w->m_frame);
    if (!shown) {
        if (alpha > 0.0f) m_desktop->fade_out_window(w, style, duration);
        return;
    }
    if (alpha <= 0.0f) {
        gui_widget_controller::add_child_controller(this, w, true, m_desktop);
        if (w->m_layer == gui_modal_layer)
            for (gui_window_listener* l = listener_head(); l;) {
                gui_window_listener* next = l->m_next;
                l->window_shown(content);
                l = next;
            }
    }
    m_desktop->fade_in_window(w, style, duration);
}

void gui_floating_window_mgr::close_window(gui_widget_controller* content, int mode) {
    gui_floating_window_controller* w = window_of(content);
    if (!w) return;
    // A zero-duration fade-out takes the else branch into finish_hide, so the window is hidden at
    // once before removal; mode 1 also hands the content to delete_later.
    if (gui_effective_visibility(w->m_frame) > 0.0f) m_desktop->fade_out_window(w, gui_fade_plain, 0.0f);
    if (mode == 1) gui_widget_controller::delete_later(content);
    m_desktop->remove_window(w);
    if (content->m_parent == w) gui_widget_controller::detach_child_controller(w, content, true, nullptr);
    w->m_content = nullptr;
}

void gui_floating_window_mgr::bring_to_front(gui_widget_controller* content) {
    if (gui_floating_window_controller* w = window_of(content)) m_desktop->raise_window(w);
}

void gui_floating_window_mgr::set_window_state(gui_widget_controller* content, int state, int argument) {
    if (gui_floating_window_controller* w = window_of(content)) w->set_state(state, argument);
}

void gui_floating_window_mgr::set_window_rect(gui_widget_controller* content, const gui_rect& r) {
    gui_floating_window_controller* w = window_of(content);
    if (!w) return;
    // The size is clamped to the limits while the left-bottom corner stays; the minimum is applied
    // last and wins, so a 50-wide request with minimum 100 becomes left to left + 100.
    const int width = std::max(std::min(r.right - r.left, w->m_max_width), w->m_min_width);
    const int height = std::max(std::min(r.top - r.bottom, w->m_max_height), w->m_min_height);
    w->m_rect = {r.left, r.bottom, r.left + width, r.bottom + height};
    w->mark_layout();
}

void gui_floating_window_mgr::set_window_flags(gui_widget_controller* content, int flags) {
    if (gui_floating_window_controller* w = window_of(content)) w->m_flags = flags;
}

void gui_floating_window_mgr::set_window_limits(gui_widget_controller* content, int min_width, int min_height,
                                                int max_width, int max_height) {
    gui_floating_window_controller* w = window_of(content);
    if (!w) return;
    // Limits are only stored here; they take effect at the next set_window_rect or filling
    // placement.
    w->m_min_width = min_width;
    w->m_min_height = min_height;
    w->m_max_width = max_width;
    w->m_max_height = max_height;
}

void gui_floating_window_mgr::fit_window_on_screen(gui_widget_controller* content) {
    if (gui_floating_window_controller* w = window_of(content)) w->keep_on_screen(true);
}

bool gui_floating_window_mgr::has_window(gui_widget_controller* content) const { return window_of(content); }

bool gui_floating_window_mgr::is_window_visible(gui_widget_controller* content) const {
    gui_floating_window_controller* w = window_of(content);
    // Uses the fade's end alpha, so a window fading out already counts as not visible.
    return w && m_desktop->target_alpha(w) > 0.0f;
}

bool gui_floating_window_mgr::is_window_popped_out(gui_widget_controller* content) const {
    gui_floating_window_controller* w = window_of(content);
    return w && w->m_state == gui_window_popped_out;
}

bool gui_floating_window_mgr::has_visible_layer2_window() const {
    // True when any modal-layer window is shown or fading in, judged by end alpha as above.
    for (gui_floating_window_controller* w : m_desktop->windows_of_layer(gui_modal_layer))
        if (m_desktop->target_alpha(w) > 0.0f) return true;
    return false;
}

gui_floating_window_mgr& gui_floating_windows() {
    // Never destroyed: windows may still name it while the process exits.
    static gui_floating_window_mgr* manager = new gui_floating_window_mgr;
    return *manager;
}
