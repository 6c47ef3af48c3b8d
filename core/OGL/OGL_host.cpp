/*
 * Connects the graphics layer to the host by filling three hook tables (the host's, ktim's and the
 * worker threads') with lambdas and functions that forward to the OGL, TEX and tman calls, and by
 * handing the host the program's GL table with its core loader. Window records are allocated and
 * freed through these hooks. The main window's record is kept in a file-scope pointer that
 * set_context falls back to. Installing the hooks draws nothing; the host calls them later.
 */
#include "core/OGL/OGL_host.h"

#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_draw_list.h"
#include "core/OGL/OGL_extensions.h"
#include "core/OGL/OGL_fixed.h"
#include "core/OGL/OGL_gl.h"
#include "core/OGL/OGL_render_target.h"
#include "core/OGL/OGL_setup_2d.h"
#include "core/OGL/OGL_immediate.h"
#include "core/OGL/OGL_stream.h"
#include "core/TEX/tman.h"
#include "core/OGL/OGL_shader.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_threads.h"
#include "core/ui/ktim.h"
#include "core/utils/cmd_line.h"

namespace {

// The main window's record; the host keeps no record pointer for its main window.
OGL_context* main_record = nullptr;

// The graphics layer's named commands, in this order (the tunables it uses are
// core's records).
static_cmnd reload_shaders_command("Reload Pixel Shaders...", OGL_reload_programs_command);
static_cmnd dump_binaries_command("Dump shader binaries...", OGL_dump_shader_binaries_command);

}  // namespace

void OGL_install_host_hooks() {
    MACIBM_gl_use_table(&OGL_gl(), OGL_gl_load_core);
    MACIBM_host_hooks& h = MACIBM_hooks();
    h.init_extensions = [] { OGL_init_extensions(OGL_get_caps()); };
    // Kept here rather than by the host, so that set_context(nullptr) can select the main window.
    h.create_main_context = [] { main_record = OGL_create_context(); };
    // Each window gets its own heap record, handed to the host as an opaque pointer and freed by
    // destroy_window_context, which releases the record's streams before deleting it.
    h.create_window_context = []() -> void* { return OGL_init_context(new OGL_context); };
    h.destroy_window_context = [](void* record) {
        auto* ctx = static_cast<OGL_context*>(record);
        OGL_free_context_streams(ctx);
        delete ctx;
    };
    h.set_context = [](void* record) {
        // A null record means the main window; before create_main_context has run both are null
        // and the call changes nothing.
        auto* ctx = record ? static_cast<OGL_context*>(record) : main_record;
        if (ctx) OGL_set_context(ctx);
    };
    // The window system calls these around swaps and switches, also before the
    // main window's record exists.
    h.reset_2d_state = [] {
        if (OGL_current_context()) OGL_reset_2d_state();
    };
    h.recycle_streams = [] {
        if (OGL_context* ctx = OGL_current_context()) OGL_recycle_streams(ctx);
    };
    h.clear_threaded = [] { OGL_clear_threaded(OGL_get_caps()); };
    h.init_buffers = [] {
        OGL_immediate_stream().init_buffers(131072, 32768);
        OGL_main_draw_list().init_buffers(1048576, 16384);
    };
    h.init_color_table = OGL_set_startup_colors;
    ktim_hooks& k = ktim_get_hooks();
    k.set_color = [](int index, float r, float g, float b) { OGL_set_color(OGL_color_table, index, r, g, b); };
    k.set_caret_blink = [](float value) { OGL_color_table[OGL_caret_blink_entry][1] = value; };
    h.max_anisotropy = [] { return OGL_get_caps().max_anisotropy; };
    OGL_install_2d_host_hooks();
    OGL_install_render_target_hooks();
    TEX_install_host_hooks();
    tman::aa_line_texture_hook = [] { OGL_make_aa_lines_texture(7); };

    MACIBM_worker_gl_hooks& w = MACIBM_get_worker_gl_hooks();
    // Threaded loading is offered only when the capability probe reported it as available.
    w.threaded_loading = [] { return OGL_get_caps().threaded_avail != 0; };
    // Unlike create_main_context, the new record is not stored anywhere here.
    w.create_context_record = [] { OGL_create_context(); };
    w.destroy_context_record = OGL_destroy_context;
    w.report_threading_failure = [] { OGL_report_threading_failure(OGL_get_caps()); };
}
