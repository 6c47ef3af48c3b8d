/*
 * Sets up the window's 2D pixel view and runs the swap that ends each frame, and plugs these and
 * the screenshot helpers into the host and qtim hook tables. OGL_setup_2d resets the screen
 * record's view rectangle and scale from the window size, then OGL_setup_2d_view turns that record
 * into a full-window viewport, an orthographic projection and an identity modelview, both kept in
 * the shared OGL_2d_view record. OGL_swap_buffers wraps the platform swap in a pair of trace
 * events and adds its wait to ktim's swap time.
 */
#include "core/OGL/OGL_setup_2d.h"

#include <GL/gl.h>

#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_gl.h"
#include "core/OGL/OGL_transform.h"
#include "core/TEX/TEX_obj.h"
#include "core/TEX/TEX_png.h"
#include "core/thread/now_usec.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_screen.h"
#include "core/ui/MACIBM_window.h"
#include "core/ui/UTL_trace.h"
#include "core/OGL/OGL_immediate.h"
#include "core/ui/ktim.h"
#include "core/ui/qtim.h"
#include "core/ui/window_mgr.h"

namespace {

// Reads a window rectangle as 3-byte RGB with no row padding, so rgb must hold width*height*3
// bytes.
void read_rgb(int x, int y, int width, int height, unsigned char* rgb) {
    OGL_gl_table& gl = OGL_gl();
    // Rows are packed tight whatever the alignment was left at.
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.ReadPixels(x, y, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb);
}

}  // namespace

OGL_2d_view_record& OGL_2d_view() {
    // Built on the first call; both matrices start as identity, so a read before any set-up sees
    // identity.
    static OGL_2d_view_record r = [] {
        OGL_2d_view_record v;
        OGL_mat_identity(v.projection);
        OGL_mat_identity(v.modelview);
        return v;
    }();
    return r;
}

void OGL_setup_2d(void*) {
    MACIBM_screen_record& s = MACIBM_screen();
    s.scale_x = s.scale_y = 1.0f;
    s.view_left = s.view_bottom = 0.0f;
    s.view_width = static_cast<float>(s.window_width);
    s.view_height = static_cast<float>(s.window_height);
    // A negative screen mode updates only the record and touches no GL state.
    if (s.screen_mode >= 0) OGL_setup_2d_view();
}

void OGL_setup_2d_view() {
    if (!OGL_current_context()) return;
    const MACIBM_screen_record& s = MACIBM_screen();
    OGL_viewport(0, 0, s.window_width, s.window_height);
    OGL_2d_view_record& v = OGL_2d_view();
    // Right and top are the width and height themselves: every caller keeps left and bottom at 0.
    OGL_mat_ortho(v.projection, s.view_left, s.view_width, s.view_bottom, s.view_height, -1.0, 1.0);
    OGL_load_projection(v.projection);
    OGL_mat_identity(v.modelview);
    OGL_load_modelview(v.modelview);
}

void OGL_reset_viewport() {
    const MACIBM_screen_record& s = MACIBM_screen();
    OGL_viewport(0, 0, s.window_width, s.window_height);
}

void OGL_swap_buffers() {
    // The swap leaves opaque white as the current colour.
    if (OGL_current_context()) gui_set_color_opaque(1.0f, 1.0f, 1.0f);
    UTL_trace_value none;
    none.pointer = nullptr;
    // The begin event may be null; when it is not, its pointer is later set to the end event so
    // the pair is linked.
    UTL_trace_event_rec* begin = UTL_trace_event(2, 4, "swap", none);
    const uint64_t start = now_usec();
    if (MACIBM_window* w = WMG_current_platform_window()) MACIBM_swap_buffers(w);
    // Microseconds become seconds: a 16667 µs wait adds about 0.0167.
    ktim().swap_wait_seconds += static_cast<double>(now_usec() - start) / 1e6;
    if (begin) begin->value.pointer = UTL_trace_event(3, 4, "swap", none);
    UTL_trace_frame();
    if (OGL_context* ctx = OGL_current_context()) OGL_recycle_streams(ctx);
    perf_checkpoint(perf_checkpoints(), "", 1);
}

void OGL_install_2d_host_hooks() {
    MACIBM_host_hooks& h = MACIBM_hooks();
    h.setup_2d = [] { OGL_setup_2d(nullptr); };
    h.setup_2d_view = OGL_setup_2d_view;
    qtim_hooks& q = qtim_get_hooks();
    q.swap_buffers = OGL_swap_buffers;
    q.read_pixels = read_rgb;
    q.scratch_pixels = [] { return TEX_scratch_array.pixels; };
    q.write_png = [](const std::string& path, int width, int height, int channels, const unsigned char* pixels) {
        return TEX_write_png_file(path, width, height, channels, pixels);
    };
}
