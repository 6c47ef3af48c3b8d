/*
 * Renders the world map's 21 regions over a background, with political borders on top, and turns
 * clicks and drags into changes of a region selection owned by ins_ui_world_map. At construction
 * each region's alpha mask and its bounding extent are loaded; the hit test and the scissors used
 * when drawing depend on them. Drawing keeps the layers in an off-screen picture, redrawn only
 * inside the extents of regions whose colour changed, and copies that picture to the window each
 * frame. After a press or a cancel, the widget calls m_on_change; the controller then turns the
 * selection into tiles in ins_state and recomputes the install totals. The controller's update
 * calls prepare_picture each frame, before any of the window is drawn.
 */
#include "app/Installer-f/ins_ui_world_map.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "app/Installer-f/ins_layout_builder.h"
#include "app/Installer-f/utils/ins_state.h"
#include "app/Installer-f/utils/ins_text_helpers.h"
#include "app/Installer-f/utils/ins_utils.h"
#include "core/GUI/gui_image_cache.h"
#include "core/GUI/gui_nine_slice.h"
#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_draw_list.h"
#include "core/OGL/OGL_fixed.h"
#include "core/OGL/OGL_immediate.h"
#include "core/OGL/OGL_render_target.h"
#include "core/OGL/OGL_transform.h"
#include "core/TEX/TEX_png.h"
#include "core/files/xmap.h"
#include "core/ui/MACIBM_screen.h"
#include "core/utils/TRN_translate.h"
#include "core/utils/log.h"

// Region r's image, indexed in the same order as the masks, the extents and the colour arrays used
// below.
const char* const scenery_region_images[scenery_region_count] = {
    "ins_map_region_eastern_us.png",         "ins_map_region_western_us.png",
    "ins_map_region_eastern_canada.png",     "ins_map_region_western_canada.png",
    "ins_map_region_central_america.png",    "ins_map_region_south_america.png",
    "ins_map_region_northwest_africa.png",   "ins_map_region_southern_africa.png",
    "ins_map_region_middle_east.png",        "ins_map_region_western_europe.png",
    "ins_map_region_eastern_europe.png",     "ins_map_region_scandinavia.png",
    "ins_map_region_western_russia.png",     "ins_map_region_siberia.png",
    "ins_map_region_west_central_asia.png",  "ins_map_region_southeast_asia.png",
    "ins_map_region_southwestern_asia.png",  "ins_map_region_china_mongolia.png",
    "ins_map_region_australia.png",          "ins_map_region_islands_left.png",
    "ins_map_region_islands_right.png",
};

namespace {

const char* const political_bounds_image = "ins_map_political_bounds.png";

// The map's kept picture: keep size, sRGB, RGBA, as the toolkit's frame buffers.
constexpr tman_flags picture_texture_flags = 0x140002;

// Palette indices passed to the fill, frame and image calls; region_color returns -1 for a region
// that is not drawn.
enum : int {
    color_background = 40,
    color_selected = 34,
    color_hovered = 35,
    color_hovered_selected = 37,
    color_lines = 56,
};

// The drag rectangle's lattice step, in pixels.
const int sweep_step = 15;

// The image's alpha bytes, bottom row first; empty when it cannot be decoded or is
// not the map's size (a smaller picture would leave the hit test reading past it).
std::vector<uint16_t> load_mask(const char* image) {
    // The PNG signature is checked before decoding, so a missing or non-PNG resource gives an
    // empty mask.
    const std::string path = std::string("RESOURCE:") + image;
    xmap map(path);
    if (!map.base || map.remaining() < 8 ||
        png_sig_cmp(reinterpret_cast<png_const_bytep>(map.cursor), 0, 8) != 0)
        return {};
    unsigned char* pixels = nullptr;
    TEX_image_info info;
    const int32_t read = TEX_read_png(path, map, &pixels, GL_RGBA, 0, false, 0, &info, nullptr);
    std::vector<uint16_t> mask;
    // Only the alpha byte (offset 3 of each RGBA pixel) is kept. Rows are read with a stride that
    // includes padding: row y starts at y * (4 * width + padding), while the mask itself is packed
    // width entries per row.
    if (read && pixels && info.width == scenery_map_width && info.height == scenery_map_height) {
        mask.resize(size_t(scenery_map_width) * scenery_map_height);
        const size_t row_bytes = size_t(info.width) * 4 + size_t(info.row_padding);
        for (int y = 0; y < scenery_map_height; ++y)
            for (int x = 0; x < scenery_map_width; ++x)
                mask[size_t(y) * scenery_map_width + size_t(x)] = pixels[size_t(y) * row_bytes + size_t(x) * 4 + 3];
    } else if (read) {
        log_printf(log_warning, "SCN", "Map image %s is %dx%d, not %dx%d: its region cannot be clicked.", image,
                   info.width, info.height, scenery_map_width, scenery_map_height);
    }
    std::free(pixels);
    return mask;
}

// A request that places the whole image as a single cell over r, with y0 as the rectangle's bottom
// and y1 as its top.
gui_nine_slice_request whole_image_centred(const gui_rect& r) {
    gui_nine_slice_request q;
    q.x0 = r.left;
    q.y0 = r.bottom;
    q.x1 = r.right;
    q.y1 = r.top;
    q.col = 0;
    q.row = 0;
    q.cols = 1;
    q.rows = 1;
    q.h_mode = 1;
    q.v_mode = 1;
    q.fit = 1;
    return q;
}

}  // namespace

// --- scenery_picker_widget ----------------------------------------------------------------------------

scenery_picker_widget::scenery_picker_widget(region_selection* selection)
    : gui_widget(0, nullptr, 0), m_masks(scenery_region_count), m_extents(scenery_region_count), m_selection(selection) {
    // Each extent is the half-open bounding box of the mask's nonzero pixels. An empty mask leaves
    // the extent as {width, height, 0, 0}, where x0 >= x1 marks "no extent" for the drawing code.
    for (int r = 0; r < scenery_region_count; ++r) {
        m_masks[size_t(r)] = load_mask(scenery_region_images[r]);
        const std::vector<uint16_t>& mask = m_masks[size_t(r)];
        mask_extent e{scenery_map_width, scenery_map_height, 0, 0};
        for (int y = 0; y < scenery_map_height && !mask.empty(); ++y)
            for (int x = 0; x < scenery_map_width; ++x)
                if (mask[size_t(y) * scenery_map_width + size_t(x)]) {
                    e.x0 = std::min(e.x0, x);
                    e.y0 = std::min(e.y0, y);
                    e.x1 = std::max(e.x1, x + 1);
                    e.y1 = std::max(e.y1, y + 1);
                }
        m_extents[size_t(r)] = e;
    }
}

scenery_picker_widget::~scenery_picker_widget() {
    // The picture's GPU textures are released before the unique_ptr frees the render target.
    if (m_picture) m_picture->release_textures();
}

// Centres the map in r: if r is 100 pixels wider than the map, x0 = left + 50; the same applies
// vertically from the bottom edge.
void scenery_picker_widget::map_origin(const gui_rect& r, int& x0, int& y0) const {
    x0 = static_cast<int>(float(r.right - r.left - scenery_map_width) * 0.5f + float(r.left));
    y0 = static_cast<int>(float(r.top - r.bottom - scenery_map_height) * 0.5f + float(r.bottom));
}

// A region is lit as hovered only while the widget itself is hovered, so a stale m_hovered does
// not stay lit after the mouse leaves. Otherwise it is lit only when selected; -1 skips it.
int scenery_picker_widget::region_color(int r, bool hovered) const {
    const bool selected = (*m_selection)[r];
    if (hovered && r == m_hovered) return selected ? color_hovered_selected : color_hovered;
    return selected ? color_selected : -1;
}

void scenery_picker_widget::draw_layers(OGL_draw_list& dl, int x0, int y0, const gui_nine_slice_request& place,
                                        const std::array<int, scenery_region_count>& colors) {
    // The caller's scissor (when on) bounds everything drawn here.
    const int outer_state = dl.scissor_state;
    const float outer[4] = {dl.scissor_rect[0], dl.scissor_rect[1], dl.scissor_rect[2], dl.scissor_rect[3]};
    // Queued drawing is flushed before the immediate background fill, and the list state is reset
    // after it.
    dl.flush();
    OGL_fill_rect(color_background, 1.0f, float(x0), float(y0), float(scenery_map_width), float(scenery_map_height));
    dl.reset_state();

    // The software renderer blends every pixel of a quad, and most of each region's
    // picture is transparent: a scissor around its opaque part spares that work
    // (drawing all 21 during a sweep of the whole map).
    bool scissored = false;
    for (int r = 0; r < scenery_region_count; ++r) {
        const int color = colors[size_t(r)];
        if (color < 0) continue;
        const mask_extent& e = m_extents[size_t(r)];
        // A region without a mask or extent is drawn without its own scissor; if the previous
        // region was scissored, the outer scissor (or none) is restored first.
        if (has_mask(r) && e.x0 < e.x1) {
            // Two pixels of slack for the centring's rounding.
            float left = float(x0 + e.x0 - 2), bottom = float(y0 + e.y0 - 2);
            float right = float(x0 + e.x1 + 2), top = float(y0 + e.y1 + 2);
            // With an outer scissor in effect (state 1), the region's scissor is intersected with
            // it. An empty intersection skips the region altogether.
            if (outer_state == 1) {
                left = std::max(left, outer[0]);
                bottom = std::max(bottom, outer[1]);
                right = std::min(right, outer[0] + outer[2]);
                top = std::min(top, outer[1] + outer[3]);
            }
            if (right <= left || top <= bottom) continue;
            dl.set_scissor(left, bottom, right - left, top - bottom);
            scissored = true;
        } else if (scissored) {
            if (outer_state == 1) dl.set_scissor(outer[0], outer[1], outer[2], outer[3]);
            else dl.clear_scissor();
            scissored = false;
        }
        gui_draw_nine_slice_ex(scenery_region_images[r], place, color, 1.0f);
    }
    if (scissored) {
        if (outer_state == 1) dl.set_scissor(outer[0], outer[1], outer[2], outer[3]);
        else dl.clear_scissor();
    }
    // The borders are drawn last, over every lit region, with the outer scissor back in place.
    gui_draw_nine_slice(political_bounds_image, place);
    dl.flush();
}

// Returns false only when the map scaled by the UI scale is under one pixel; the caller then draws
// the layers directly. The picture is the map's size times the scale (scale 2 gives twice the
// pixels in each direction), while the drawing inside it stays in map units.
bool scenery_picker_widget::update_picture(OGL_draw_list& dl, const std::array<int, scenery_region_count>& colors) {
    const float scale = MACIBM_ui_scale();
    const int width = static_cast<int>(float(scenery_map_width) * scale);
    const int height = static_cast<int>(float(scenery_map_height) * scale);
    if (width < 1 || height < 1) return false;
    if (!m_picture)
        // Colour only: 2D drawing tests no depth.
        m_picture = std::make_unique<OGL_render_target>(0, picture_texture_flags, 0, 0, 0, 1, 0, 0, "map picture");
    // What changed since the picture was drawn: all of it, or the regions whose colour did.
    bool whole = m_picture->set_size(width, height, 1) || !m_picture_valid;
    // dirty starts inverted (left = width, right = 0), so the first changed region's padded extent
    // replaces it. For a changed region spanning x 10..40, dirty becomes 8..42. If nothing
    // changed, dirty stays empty and the function returns true without drawing.
    gui_rect dirty{scenery_map_width, scenery_map_height, 0, 0};
    if (!whole)
        for (int r = 0; r < scenery_region_count; ++r) {
            if (colors[size_t(r)] == m_picture_colors[size_t(r)]) continue;
            const mask_extent& e = m_extents[size_t(r)];
            // A changed region without an extent cannot be bounded, so the whole picture is
            // redrawn.
            if (!has_mask(r) || e.x0 >= e.x1) {
                whole = true;
                break;
            }
            dirty = {std::min(dirty.left, e.x0 - 2), std::min(dirty.bottom, e.y0 - 2), std::max(dirty.right, e.x1 + 2),
                     std::max(dirty.top, e.y1 + 2)};
        }
    if (whole) dirty = {0, 0, scenery_map_width, scenery_map_height};
    // Clipped to the map, since the two-pixel padding can reach past its edges.
    dirty = gui_rect_intersect(dirty, {0, 0, scenery_map_width, scenery_map_height});
    if (gui_rect_empty(dirty)) return true;

    // Drawn as the toolkit draws a child into a frame buffer, in the map's own pixels.
    OGL_push_blend();
    OGL_set_blend(1);
    OGL_context* ctx = OGL_current_context();
    int32_t saved[4];
    // The window's viewport is saved here and restored once the picture's render target is popped.
    std::copy(ctx->viewport, ctx->viewport + 4, saved);
    OGL_push_render_target(m_picture.get(), 0, 0);
    // Only the changed part is drawn again, over what the picture holds: no depth.
    OGL_set_depth(ctx, 1, 1);
    OGL_viewport(0, 0, width, height);
    OGL_push_matrices();
    OGL_ortho(0.0f, float(scenery_map_width), 0.0f, float(scenery_map_height), -1.0f, 1.0f);
    OGL_load_identity();
    dl.reset_state();
    dl.scissor_state = -1;
    // Only the dirty rectangle is drawn again; the rest of the picture keeps its earlier pixels.
    dl.set_scissor(float(dirty.left), float(dirty.bottom), float(dirty.right - dirty.left),
                   float(dirty.top - dirty.bottom));
    // Inside the picture the map starts at 0,0 and covers its full map-unit rectangle.
    draw_layers(dl, 0, 0, whole_image_centred({0, 0, scenery_map_width, scenery_map_height}), colors);
    OGL_pop_matrices();
    OGL_pop_render_target(m_picture.get());
    OGL_pop_blend();
    OGL_viewport(saved[0], saved[1], saved[2], saved[3]);
    dl.scissor_state = -1;
    dl.reset_state();
    // The colours are recorded so that the next comparison finds only the regions that have
    // changed since.
    m_picture_colors = colors;
    m_picture_valid = true;
    return true;
}

// Colours are computed once per frame and shared by prepare_picture and draw, so both compare the
// same values.
std::array<int, scenery_region_count> scenery_picker_widget::region_colors() {
    const bool hovered = is_hovered();
    std::array<int, scenery_region_count> colors;
    for (int r = 0; r < scenery_region_count; ++r) colors[size_t(r)] = region_color(r, hovered);
    return colors;
}

void scenery_picker_widget::prepare_picture() {
    // Before the frame draws anything into the window: the software renderer then
    // has nothing of the window's to finish when the drawing turns to the picture.
    // Only a map already drawn has a picture to keep up to date.
    OGL_context* ctx = OGL_current_context();
    // Skipped when there is no context, when there is no picture yet (the first draw creates it),
    // or while the widget is invisible.
    if (!ctx || !m_picture || m_visibility <= 0.0f) return;
    const std::array<int, scenery_region_count> colors = region_colors();
    if (m_picture_valid && colors == m_picture_colors) return;
    OGL_draw_list& dl = OGL_main_draw_list();
    // The main draw list is pointed at the current context with a clean state and no known scissor
    // before the picture is updated.
    dl.context = ctx;
    dl.reset_state();
    dl.scissor_state = -1;
    update_picture(dl, colors);
}

void scenery_picker_widget::draw(OGL_draw_list& dl, const gui_rect& bounds, const gui_rect&) {
    int x0, y0;
    map_origin(bounds, x0, y0);
    const std::array<int, scenery_region_count> colors = region_colors();

    // The map's layers change only when a region's colour does: they are kept in a
    // picture of their own, drawn again where a colour changed, and every frame puts
    // that one picture on the window (the software renderer would otherwise blend
    // the borders and every lit region anew in each frame of a drag).
    const int outer_state = dl.scissor_state;
    const float outer[4] = {dl.scissor_rect[0], dl.scissor_rect[1], dl.scissor_rect[2], dl.scissor_rect[3]};
    dl.flush();
    // The layers' images stay cached while the picture shows them, ready for its
    // next change.
    for (const char* image : scenery_region_images) gui_keep_image(image);
    gui_keep_image(political_bounds_image);
    if (update_picture(dl, colors)) {
        if (outer_state == 1) OGL_set_scissor(outer[0], outer[1], outer[2], outer[3]);
        else OGL_disable_scissor();
        // The draw list's scissor state is set to match what was just set directly through OGL.
        dl.scissor_state = outer_state == 1 ? 1 : 0;
        OGL_set_state(1, 1, 1, 1, 1, 1);
        OGL_enable_blend(0);
        m_picture->bind_texture(0);
        gui_set_color(1.0f, 1.0f, 1.0f, 1.0f);
        // The quad covers one map's size in window pixels, and texture coordinate (0,0) is its
        // bottom-left, matching the picture's upward y.
        const float l = float(x0), b = float(y0), r = l + float(scenery_map_width), t = b + float(scenery_map_height);
        OGL_begin(GL_QUADS);
        gui_set_texcoord(0, 0);
        OGL_vertex(l, b);
        gui_set_texcoord(0, 1);
        OGL_vertex(l, t);
        gui_set_texcoord(1, 1);
        OGL_vertex(r, t);
        gui_set_texcoord(1, 0);
        OGL_vertex(r, b);
        OGL_end();
        dl.reset_state();
    } else {
        // No picture to keep (a map without pixels at this scale): drawn directly.
        draw_layers(dl, x0, y0, whole_image_centred(bounds), colors);
        dl.reset_state();
    }

    // The drag rectangle is drawn from the press point to the current point, over the map.
    if (m_dragging) {
        dl.flush();
        OGL_frame_rect(color_lines, 1.0f, m_press_x, m_press_y, m_current_x - m_press_x, m_current_y - m_press_y);
        dl.reset_state();
    }
}

int scenery_picker_widget::get_hovered_region(float x, float y) {
    scoped_usec_timer timer("scenery_picker_widget::get_hovered_region()", 500);
    gui_rect b;
    get_bounds(b);
    int x0, y0;
    map_origin(b, x0, y0);
    // The point is rounded to the nearest pixel (halves away from zero), then moved into map
    // coordinates; a point outside the map hits nothing.
    const int px = static_cast<int>(x < 0 ? x - 0.5f : x + 0.5f) - x0;
    const int py = static_cast<int>(y < 0 ? y - 0.5f : y + 0.5f) - y0;
    if (px < 0 || px >= scenery_map_width || py < 0 || py >= scenery_map_height) return scenery_no_region;

    // Passes use squares [px-h, px+h) by [py-h, py+h) that grow up to h = 12 (24 by 24 pixels). In
    // each pass the region with the most nonzero mask pixels in the square wins, and ties keep the
    // lower index. So a point just off a region can still select it.
    for (int w = 0; w <= 24; w += 8) {
        const int h = w / 2;
        const int xa = std::max(0, px - h), xb = std::min(px + h, scenery_map_width);
        const int ya = std::max(0, py - h), yb = std::min(py + h, scenery_map_height);
        int best = scenery_no_region, best_count = 0;
        for (int r = 0; r < scenery_region_count; ++r) {
            const std::vector<uint16_t>& mask = m_masks[size_t(r)];
            const mask_extent& e = m_extents[size_t(r)];
            // The square is intersected with the region's extent, so regions away from the point
            // are skipped without reading their masks.
            const int cx0 = std::max(xa, e.x0), cx1 = std::min(xb, e.x1);
            const int cy0 = std::max(ya, e.y0), cy1 = std::min(yb, e.y1);
            if (mask.empty() || cx0 >= cx1 || cy0 >= cy1) continue;
            int count = 0;
            for (int row = cy0; row < cy1; ++row) {
                const uint16_t* line = mask.data() + size_t(row) * scenery_map_width;
                for (int col = cx0; col < cx1; ++col) count += line[col] != 0;
            }
            if (count > best_count) {
                best_count = count;
                best = r;
            }
        }
        if (best != scenery_no_region) return best;
    }
    return scenery_no_region;
}

// The hovered region is tracked on every move; region_color reads it for the hover colour.
void scenery_picker_widget::mouse_moved(float x, float y) { m_hovered = get_hovered_region(x, y); }

gui_event_result scenery_picker_widget::mouse_down(float x, float y, int, int) {
    m_press_x = x;
    m_press_y = y;
    // The snapshot is the selection before the press; each drag step and the release start again
    // from it.
    m_snapshot = *m_selection;
    return gui_handled;
}

// Each drag event rebuilds the selection from the snapshot, so regions the rectangle no longer
// covers go back to their earlier state.
gui_event_result scenery_picker_widget::mouse_drag(float x, float y, int) {
    m_dragging = true;
    m_current_x = x;
    m_current_y = y;
    apply_drag_rect();
    return gui_handled;
}

void scenery_picker_widget::mouse_up(float x, float y, int) {
    // Press coordinates of -1,-1 mean no press is in progress.
    const bool pressed = !(m_press_x == -1 && m_press_y == -1);
    m_current_x = x;
    m_current_y = y;
    const int r = get_hovered_region(x, y);
    if (m_dragging) {
        m_dragging = false;
        m_current_x = m_current_y = -1;
        // After a drag, the region under the release point ends opposite to its snapshot state,
        // overriding what the sweep set for it.
        if (r != scenery_no_region) (*m_selection)[r] = !m_snapshot[r];
    } else if (pressed) {
        // Without a press there is no rectangle: a stray release changes nothing.
        apply_drag_rect();
    }
    m_press_x = m_press_y = -1;
    // changed runs only when a press was in progress, so the controller is not notified of a stray
    // release.
    if (pressed) changed();
}

void scenery_picker_widget::mouse_cancel(int) {
    const bool pressed = !(m_press_x == -1 && m_press_y == -1);
    // A cancelled press restores the snapshot, undoing every change made by the drag.
    if (pressed) *m_selection = m_snapshot;
    m_press_x = m_press_y = -1;
    m_current_x = m_current_y = -1;
    m_dragging = false;
    if (pressed) changed();
}

// The press region is flipped first, and its snapshot state becomes the mode. A lattice of points
// 15 pixels apart is then sampled from the rectangle's lower-left corner; each region found is set
// to the opposite of the mode. For example, a press on an unselected region selects every swept
// region. With xmin 100 and xmax 140, the x samples are 100, 115 and 130.
void scenery_picker_widget::apply_drag_rect() {
    *m_selection = m_snapshot;
    // -1 undecided, else the state in the snapshot of the first region met.
    int mode = -1;
    int r = get_hovered_region(m_press_x, m_press_y);
    if (r != scenery_no_region) {
        mode = m_snapshot[r] ? 1 : 0;
        (*m_selection)[r] = !m_snapshot[r];
    }
    const int ax = static_cast<int>(m_press_x), ay = static_cast<int>(m_press_y);
    const int bx = static_cast<int>(m_current_x), by = static_cast<int>(m_current_y);
    const int xmin = std::min(ax, bx), xmax = std::max(ax, bx);
    const int ymin = std::min(ay, by), ymax = std::max(ay, by);
    for (int x = xmin; x <= xmax; x += sweep_step)
        for (int y = ymin; y <= ymax; y += sweep_step) {
            r = get_hovered_region(float(x), float(y));
            if (r == scenery_no_region) continue;
            if (mode == -1) mode = m_snapshot[r] ? 1 : 0;
            (*m_selection)[r] = mode == 0;
        }
}

// m_on_change may be empty; the widget works without it.
void scenery_picker_widget::changed() {
    if (m_on_change) m_on_change();
}

// --- ins_ui_world_map ----------------------------------------------------------------------------------

ins_ui_world_map::ins_ui_world_map() : gui_layout_widget_controller("World map WC") {
    // The region tiles are built once and reused by every map that is constructed later.
    if (scenery_region_tiles().empty()) build_region_tiles();
    // The selection is seeded before the picker is created, because the picker keeps a pointer to
    // it.
    initialize_regions_from_wrl_sel(m_selection);

    ins_layout_builder b(this);
    b.begin_packer("Map scenery picker container");
    b.pack_bottom();
    b.begin_row_plain(1, 3, "All/none btns");
    b.set_margins_and_spacing(0, 0, 0, 0, 8);
    b.add_tertiary_button(TRN_translate("Select All"), command_select_all, 60, 20);
    b.add_tertiary_button(TRN_translate("Select None"), command_select_none, 60, 20);
    b.end_container();
    b.pack_fill();
    m_picker = new scenery_picker_widget(&m_selection);
    // The picker reports each finished press or cancel back to this controller, which commits the
    // selection.
    m_picker->m_on_change = [this] { commit_selection(); };
    b.add_widget(m_picker);
    b.end_container();
    b.attach_root();
}

// On destruction, the selected regions are logged. Keys outside 0..20 are skipped, so
// scenery_region_names is indexed only within its range.
ins_ui_world_map::~ins_ui_world_map() {
    log_printf(log_debug, "SCN", "Scenery selection complete! User settled on the following regions:");
    for (const auto& [r, on] : m_selection)
        if (on && r >= 0 && r < scenery_region_count) log_printf(log_debug, "SCN", "\t%s", scenery_region_names[r]);
}

// Every frame, the selection is turned into ins_state's selected tiles and the picker's picture is
// brought up to date before drawing.
void ins_ui_world_map::update() {
    grid_from_regions(m_selection, scenery_region_tiles(), ins_state().selected_tiles);
    if (m_picker) m_picker->prepare_picture();
}

// A commit also recomputes the install totals, which the frame-by-frame update does not do.
void ins_ui_world_map::commit_selection() {
    update();
    update_install_totals();
}

// Any command id other than Select All clears every region.
void ins_ui_world_map::on_command(int id) {
    for (int r = 0; r < scenery_region_count; ++r) m_selection[r] = id == command_select_all;
    commit_selection();
}

// A button is enabled while some region is not yet in the state it would set: Select All while any
// region is off, Select None while any is on.
bool ins_ui_world_map::is_command_enabled(int id) {
    for (int r = 0; r < scenery_region_count; ++r)
        if (m_selection[r] == (id != command_select_all)) return true;
    return false;
}
