/*
 * Fills the capability record for the current OpenGL driver and loads its entry points.
 * OGL_init_extensions reads the vendor, renderer, version and extension texts and decides each
 * optional flag from the version and the extension list. It then loads the function table family
 * by family, where a missing entry point either clears the family's flag, only warns, or marks the
 * driver as unusable. Next it reads limits, applies command-line overrides, derives a card class,
 * writes a capability block to the log and warns about drivers below the minimum. The record and
 * the table are shared state read by later code, and the GetString calls need a current context.
 */
#include "core/OGL/OGL_extensions.h"

#include <GL/glext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/OGL/OGL_gl.h"
#include "core/ui/MACIBM_window.h"
#include "core/utils/TRN_translate.h"
#include "core/utils/alert.h"
#include "core/utils/cmd_line.h"
#include "core/utils/log.h"
#include "core/utils/product_identity.h"

namespace {

// Driver strings may be null; everything that prints or searches them goes through this.
const char* text_or_empty(const char* s) { return s ? s : ""; }

// A plain substring search over the whole extension text.
bool has_ext(const OGL_caps& c, const char* name) { return std::strstr(text_or_empty(c.extensions), name) != nullptr; }

std::string support_note() {
    return "(Please send your log.txt file to Kestrion technical support at " + std::string(product_support_email) +
           " for debugging purposes.)";
}

// How a family reacts to a missing entry point.
enum missing_kind { missing_clears, missing_warns, missing_fatal, missing_ignored };

// first and last bound an inclusive range of table slots that are loaded together.
struct family {
    int first, last;
    int32_t OGL_caps::*flag;  // null: decided by the caller
    int core_from;            // 0: never asked for without the suffix
    missing_kind missing;
};

// State for the loading pass: the caps being filled, the parsed version, and a flag raised when
// any required entry point is missing.
struct load_state {
    OGL_caps& caps;
    int version;
    bool gl2_missing = false;
};

// Flushes pending log output first so this text is not interleaved with it.
void log_text(const std::string& s) {
    log_flush();
    log_stream() << s;
    log_stream().flush();
}

void warn_missing(const char* name) {
    log_text(std::string("WARNING: extension missing proc ") + name + ".  This is a problem with your video driver.\n");
}

// Loads one slot; false when the loader has no entry point for it.
bool load_slot(OGL_gl_table& t, int slot, bool try_core) {
    void* e = OGL_get_proc(OGL_slot_name(slot), try_core);
    OGL_set_slot(t, slot, e);
    return e != nullptr;
}

// A family that is not wanted is not loaded at all, and its slots are left as they were. Suffix
// stripping is tried only when the family has a core version and the driver reaches it: core_from
// 320 on a 3.3 driver tries the plain name first. Each missing slot is handled on its own, so
// every missing name is logged, not just the first.
void load_family(load_state& s, const family& f, bool wanted) {
    if (!wanted) return;
    OGL_gl_table& t = OGL_gl();
    const bool try_core = f.core_from != 0 && s.version >= f.core_from;
    for (int i = f.first; i <= f.last; ++i) {
        if (load_slot(t, i, try_core)) continue;
        if (f.missing == missing_ignored) continue;
        warn_missing(OGL_slot_name(i));
        // A cleared flag turns the feature off for later code; a family with a null flag only
        // logs.
        if (f.missing == missing_clears && f.flag) s.caps.*f.flag = 0;
        if (f.missing == missing_fatal) s.gl2_missing = true;
    }
}

// Each OGL_LOOSE_FUNCS entry is looked up under its exact name with no suffix stripping, and any
// miss counts as fatal.
void load_loose(load_state& s) {
    OGL_gl_table& t = OGL_gl();
    auto get = [&](auto& member, const char* name) {
        member = reinterpret_cast<std::remove_reference_t<decltype(member)>>(OGL_get_proc(name, false));
        if (!member) {
            warn_missing(name);
            s.gl2_missing = true;
        }
    };
#define OGL_GL_LOAD(type, member, name) get(t.member, name);
    OGL_LOOSE_FUNCS(OGL_GL_LOAD)
#undef OGL_GL_LOAD
}

// A flag is 1 when the driver version reaches its threshold (0 means there is no threshold) or
// when either extension name is listed. For example, pbo_avail on a 2.1 driver is 1 whatever the
// extension text says, while aniso_avail depends on the text alone.
void decide_flags(OGL_caps& c, int v) {
    auto by = [&](int32_t& flag, int version, const char* e1, const char* e2 = nullptr) {
        flag = (version && v >= version) || (e1 && has_ext(c, e1)) || (e2 && has_ext(c, e2)) ? 1 : 0;
    };
    by(c.aniso_avail, 0, "GL_EXT_texture_filter_anisotropic");
    by(c.pbo_avail, 210, "GL_ARB_pixel_buffer_object");
    by(c.shad_lod_avail, 0, "GL_ARB_shader_texture_lod");
    by(c.gpu_shad4_avail, 300, "GL_EXT_gpu_shader4");
    by(c.sync_avail, 320, "GL_ARB_sync");
    by(c.seamless_avail, 320, "GL_ARB_seamless_cube_map");
    by(c.timer_avail, 330, "GL_EXT_timer_query", "GL_ARB_timer_query");
    by(c.copy_buf_avail, 310, "GL_ARB_copy_buffer");
    by(c.array_tex_avail, 310, "GL_EXT_texture_array");
    by(c.apple_fence, 0, "GL_APPLE_fence");
    by(c.frameblit_avail, 300, "GL_EXT_framebuffer_blit", "GL_ARB_framebuffer_object");
    by(c.framebuffer_msaa, 300, "EXT_framebuffer_multisample", "GL_ARB_framebuffer_object");
    by(c.drawbuf2_avail, 300, "GL_EXT_draw_buffers2");
    by(c.packed_stencil, 300, "GL_EXT_packed_depth_stencil");
    by(c.tex_float_avail, 300, "GL_ARB_texture_float");
    by(c.texture_rg, 300, "GL_ARB_texture_rg");
    by(c.framebuffer_srgb, 300, "GL_ARB_framebuffer_sRGB", "GL_EXT_framebuffer_sRGB");
    by(c.ubo_avail, 310, "GL_ARB_uniform_buffer_object");
    by(c.gshader_avail, 320, "GL_ARB_geometry_shader4");
    by(c.instance_avail, 400, "GL_ARB_instanced_arrays");
    by(c.tess_avail, 400, "GL_ARB_tessellation_shader");
    by(c.program_binary, 410, "GL_ARB_get_program_binary");
    by(c.debug_avail, 430, "ARB_debug_output");
    by(c.base_vert_avail, 320, "GL_ARB_draw_elements_base_vertex");
    by(c.tex_multi_avail, 320, "GL_ARB_texture_multisample");
    by(c.viewport_array, 410, "GL_ARB_viewport_array");
    by(c.tex_storage, 420, "GL_ARB_texture_storage");
    by(c.buf_storage, 440, "GL_ARB_buffer_storage");
    by(c.multi_bind, 440, "GL_ARB_multi_bind");
    by(c.clip_control, 450, "GL_ARB_clip_control");
    by(c.depth_float_avail, 300, "GL_ARB_depth_buffer_float");
    // Decided by extensions only: the first one alone, or both of the other two together.
    c.layer_select = has_ext(c, "GL_ARB_shader_viewport_layer_array") ||
                     (has_ext(c, "GL_AMD_vertex_shader_layer") && has_ext(c, "GL_AMD_vertex_shader_viewport_index"));
}

// Returns start when the query leaves the value unwritten.
GLint query_int(GLenum e, GLint start) {
    GLint v = start;
    OGL_gl().GetIntegerv(e, &v);
    return v;
}

// The sync column shows 1 for sync objects, the fence label when only apple_fence is set, and
// otherwise 0. The viewport column is 1 only when both viewport_array and layer_select are set.
void write_block(const OGL_caps& c, int release, const std::string& glsl_text, const GLint limits[8], float point_max) {
    log_flush();
    windows_ofstream& o = log_stream();
    const char* sync = c.sync_avail ? "1" : c.apple_fence ? "apple" : "0";
    o << "\n"
      << "OpenGL Vendor    : " << text_or_empty(c.vendor) << "\n"
      << "OpenGL Render    : " << text_or_empty(c.renderer) << "\n"
      << "OpenGL Version   : " << text_or_empty(c.version) << " (" << c.gl_version << "/" << release << ")\n"
      << "OpenGL Extensions: " << text_or_empty(c.extensions) << "\n"
      << "\n"
      << "threaded_avail   : " << c.threaded_avail << "\t" << "aniso_avail      : " << c.aniso_avail << "\t"
      << "timer_avail      : " << c.timer_avail << "\t" << "sync/fence       : " << sync << "\n"
      << "pbo_avail        : " << c.pbo_avail << "\t" << "frameblit_avail  : " << c.frameblit_avail << "\t"
      << "framebuffer_msaa : " << c.framebuffer_msaa << "\n"
      << "gpu_shad4_avail  : " << c.gpu_shad4_avail << "\t" << "shad_lod_avail   : " << c.shad_lod_avail << "\t"
      << "array_tex_avail  : " << c.array_tex_avail << "\t" << "texture_rg       : " << c.texture_rg << "\n"
      << "tex_float_avail  : " << c.tex_float_avail << "\t" << "seamless_avail   : " << c.seamless_avail << "\t"
      << "drawbuf2_avail   : " << c.drawbuf2_avail << "\t" << "packed_stencil   : " << c.packed_stencil << "\n"
      << "framebuffer_srgb : " << c.framebuffer_srgb << "\t" << "copy_buf_avail   : " << c.copy_buf_avail << "\t"
      << "ubo_avail        : " << c.ubo_avail << "\t" << "gshader_avail    : " << c.gshader_avail << "\n"
      << "base_vert_avail  : " << c.base_vert_avail << "\t" << "tex_multi_avail  : " << c.tex_multi_avail << "\t"
      << "depth_float_avail: " << c.depth_float_avail << "\n"
      << "instance_avail   : " << c.instance_avail << "\t" << "tess_avail       : " << c.tess_avail << "\t"
      << "viewport_arr     : " << ((c.viewport_array && c.layer_select) ? 1 : 0) << "\t"
      << "tex_storage      : " << c.tex_storage << "\n"
      << "buf_storage      : " << c.buf_storage << "\t" << "multi_bind       : " << c.multi_bind << "\t"
      << "clip_control     : " << c.clip_control << "\t" << "program binary   : " << c.program_binary << "\n"
      << "debug_avail      : " << c.debug_avail << "\n"
      << "max tex units    : " << c.texture_units << " (" << c.texture_image_units << "/" << c.texture_coord_sets
      << ")\n"
      << "max iso filtering: " << c.max_anisotropy << "\n"
      << "max samples      : " << c.max_samples << "\n"
      << "max texture size : " << c.max_texture_size << " (hardware limit)\n"
      << "max point size   : " << point_max << "\n"
      << "idx in vram      : " << c.idx_in_vram << "\n"
      << "GLSL Version     :" << glsl_text << "/" << c.glsl_version << "\n"
      << "(";
    // The eight limits, joined by slashes.
    for (int i = 0; i < 8; ++i) o << (i ? "/" : "") << limits[i];
    o << ")\n";
    o.flush();
}

// The tests run in order and the first failing one gives the reason, but the renderer test comes
// last and overrides any earlier reason. With --force_run a normal alert is shown and the function
// returns; otherwise the alert is raised as alert_fatal.
void check_minimum(const OGL_caps& c) {
    const char* reason = nullptr;
    if (c.gl_version < 300)
        reason = "Your graphics hardware and drivers cannot support Kestrion. Kestrion requires at least OpenGL 3.0 on "
                 "Linux and Windows.";
    else if (c.glsl_version < 130)
        reason = "Your graphics hardware cannot support Kestrion. Kestrion requires at least GLSL 1.30 or newer on Linux "
                 "and Windows.";
    else if (!c.frameblit_avail || !c.framebuffer_msaa || !c.gpu_shad4_avail || !c.drawbuf2_avail || !c.packed_stencil ||
             !c.texture_rg || !c.framebuffer_srgb || !c.array_tex_avail || !c.base_vert_avail || !c.instance_avail)
        reason = "Your graphics hardware cannot support Kestrion. Kestrion requires a DX10-class graphics card or newer.";
    if (std::strcmp(text_or_empty(c.renderer), "GDI Generic") == 0) reason = "You do not have OpenGL drivers installed.";
    if (!reason) return;
    if (cmd_line_has_option("--force_run")) {
        MACIBM_alert(TRN_translate(reason), TRN_translate("Your system does not meet Kestrion\u2019s hardware requirements."),
                     TRN_translate("You have used the force-run command inline option to run Kestrion anyway, but it may "
                                   "crash."),
                     TRN_translate("Go to " + std::string(product_web_site) +
                                   " for system requirements and tech support information."),
                     alert_normal, __FILE__, __LINE__);
        return;
    }
    MACIBM_alert(TRN_translate(reason), TRN_translate("First, try updating or re-installing your graphics drivers."),
                 TRN_translate("If this does not help, check what your graphics card supports."),
                 TRN_translate("For tech support, email " + std::string(product_support_email)), alert_fatal, __FILE__,
                 __LINE__);
}

// Checks exact matches against a few renderer names only; the alert is alert_normal.
void check_generic(const OGL_caps& c) {
    const std::string r = text_or_empty(c.renderer);
    if (r != "GENERIC" && r != "Generic" && r != "generic" && r != "Mesa GLX Indirect") return;
    MACIBM_alert(TRN_translate("Cannot find a video card that can handle OpenGL that has correctly installed drivers."),
                 TRN_translate("You can still run the simulator, but the frame rate will not allow for a good simulation."),
                 TRN_translate("For you to fly realistically, you must use a video card that can handle OpenGL."),
                 TRN_translate("See " + std::string(product_web_site) +
                               " for the minimum system requirements for running Kestrion."),
                 alert_normal, __FILE__, __LINE__);
}

// The driver's actual sample count overrides the saved preference. A driver giving 4, 8 or 16
// samples while the preference is off sets level 2, 3 or 4, and any other count above 1 sets level
// 1. Fewer than 2 samples while the preference is on sets level 0.
void reconcile_multisample() {
    const GLint samples = query_int(GL_SAMPLES, 0);
    const int level = MACIBM_multisample_level();
    if (samples < 2 && level > 0) {
        MACIBM_set_multisample_level(0);
        log_text("Note: Kestrion preferences are set to enable FSAA, but it is disabled by the driver control panel.\n");
    } else if (samples > 1 && level == 0) {
        MACIBM_set_multisample_level(samples == 4 ? 2 : samples == 8 ? 3 : samples == 16 ? 4 : 1);
        log_text("Note: Kestrion preferences are set to disable FSAA, but it is enabled by the driver control panel.\n");
    }
}

}  // namespace

// One record for the process, created on first use.
OGL_caps& OGL_get_caps() {
    static OGL_caps caps;
    return caps;
}

// With try_core, a name ending in EXT or ARB is first looked up without those three letters, so
// glFooARB is tried as glFoo. If that lookup fails, or try_core is off, the full name is used.
void* OGL_get_proc(const char* name, bool try_core) {
    const OGL_proc_loader loader = OGL_get_proc_loader();
    const size_t n = std::strlen(name);
    if (try_core && n > 3 && (std::strcmp(name + n - 3, "EXT") == 0 || std::strcmp(name + n - 3, "ARB") == 0)) {
        const std::string core(name, n - 3);
        if (void* e = loader(core.c_str())) return e;
    }
    return loader(name);
}

// A major.minor[.release] prefix gives major*100 + minor*10: "4.5.13399" returns 450 with release
// 13399, and "3.3" returns 330 with release 0. Null text returns 100. Other text is matched on its
// first three characters against the table, the last match winning, and otherwise returns 100.
int OGL_parse_gl_version(const char* text, int* release) {
    int major = 0, minor = 0, rel = 0;
    if (release) *release = 0;
    if (!text) return 100;
    const int n = std::sscanf(text, "%d.%d.%d", &major, &minor, &rel);
    if (n >= 2) {
        if (release) *release = n >= 3 ? rel : 0;
        return major * 100 + minor * 10;
    }
    int v = 100;
    static const struct {
        const char* text;
        int version;
    } fallbacks[] = {{"1.1", 110}, {"1.2", 120}, {"1.3", 130}, {"1.4", 140}, {"1.5", 150}, {"2.0", 200}, {"2.1", 210}};
    for (const auto& f : fallbacks)
        if (std::strncmp(text, f.text, 3) == 0) v = f.version;
    return v;
}

// Minors up to 9 are scaled by ten and larger ones are taken as they are: "1.30" gives 130 and
// "4.6" gives 460. Null or unparseable text gives 100.
int OGL_parse_glsl_version(const char* text) {
    int major = 0, minor = 0;
    if (!text || std::sscanf(text, "%d.%d", &major, &minor) != 2) return 100;
    return major * 100 + (minor <= 9 ? minor * 10 : minor);
}

void OGL_init_extensions(OGL_caps& c) {
    OGL_gl_table& t = OGL_gl();
    const bool core_ok = OGL_gl_load_core(OGL_get_proc_loader());
    if (!core_ok || !t.GetString || !t.GetIntegerv || !t.GetFloatv) {
        // Without the OpenGL 1.1 calls nothing below can even ask the driver.
        MACIBM_alert("Kestrion requires at least an OpenGL 2.0 driver to run.",
                     "Please install an up to date driver before launching Kestrion.", "", "", alert_fatal, __FILE__,
                     __LINE__);
        return;
    }
    // 1-3: the identity texts, the version and the extensions.
    c.vendor = reinterpret_cast<const char*>(t.GetString(GL_VENDOR));
    c.renderer = reinterpret_cast<const char*>(t.GetString(GL_RENDERER));
    c.version = reinterpret_cast<const char*>(t.GetString(GL_VERSION));
    int release = 0;
    c.gl_version = OGL_parse_gl_version(c.version, &release);
    const int v = c.gl_version;
    c.extensions = reinterpret_cast<const char*>(t.GetString(GL_EXTENSIONS));
    // 4: the flags.
    decide_flags(c, v);
    // fbo decides whether the framebuffer family below is loaded, but it is not stored in the
    // record.
    int32_t fbo = (v >= 300 || has_ext(c, "GL_EXT_framebuffer_object") || has_ext(c, "GL_ARB_framebuffer_object")) ? 1 : 0;
    // 5: the entry points, family by family.
    load_state s{c, v};
    // The 235..236 family loads only when mapped ranges are possible, and its misses are ignored;
    // later code tests the slots themselves, as the card-class log line does.
    const bool mapped = v >= 300 || has_ext(c, "GL_ARB_map_buffer_range");
    load_family(s, {235, 236, nullptr, 0, missing_ignored}, mapped);
    // The 126..129 slots are required from version 3.0 on; earlier drivers skip them.
    load_family(s, {126, 129, nullptr, 0, missing_fatal}, v >= 300);
    load_loose(s);
    // Each family's flag decides whether it loads and is cleared if any of its entries is missing,
    // so the flags read later match what actually loaded.
    load_family(s, {130, 133, &OGL_caps::gshader_avail, 320, missing_clears}, c.gshader_avail);
    load_family(s, {134, 142, &OGL_caps::ubo_avail, 0, missing_clears}, c.ubo_avail);
    load_family(s, {143, 159, nullptr, 0, missing_warns}, fbo);
    load_family(s, {160, 160, &OGL_caps::frameblit_avail, 0, missing_clears}, c.frameblit_avail);
    load_family(s, {161, 161, &OGL_caps::framebuffer_msaa, 0, missing_clears}, c.framebuffer_msaa);
    load_family(s, {162, 167, &OGL_caps::drawbuf2_avail, 300, missing_clears}, c.drawbuf2_avail);
    load_family(s, {171, 181, &OGL_caps::gpu_shad4_avail, 300, missing_clears}, c.gpu_shad4_avail);
    load_family(s, {182, 188, &OGL_caps::sync_avail, 0, missing_clears}, c.sync_avail);
    load_family(s, {189, 189, &OGL_caps::copy_buf_avail, 0, missing_clears}, c.copy_buf_avail);
    load_family(s, {200, 200, &OGL_caps::array_tex_avail, 310, missing_clears}, c.array_tex_avail);
    load_family(s, {201, 204, &OGL_caps::base_vert_avail, 0, missing_clears}, c.base_vert_avail);
    load_family(s, {168, 170, &OGL_caps::instance_avail, 400, missing_clears}, c.instance_avail);
    load_family(s, {205, 206, &OGL_caps::tess_avail, 0, missing_clears}, c.tess_avail);
    load_family(s, {221, 224, &OGL_caps::tex_multi_avail, 0, missing_clears}, c.tex_multi_avail);
    load_family(s, {207, 216, &OGL_caps::viewport_array, 0, missing_clears}, c.viewport_array);
    load_family(s, {217, 219, &OGL_caps::tex_storage, 0, missing_clears}, c.tex_storage);
    load_family(s, {220, 220, &OGL_caps::buf_storage, 0, missing_clears}, c.buf_storage);
    load_family(s, {225, 230, &OGL_caps::multi_bind, 0, missing_clears}, c.multi_bind);
    load_family(s, {234, 234, &OGL_caps::clip_control, 0, missing_clears}, c.clip_control);
    load_family(s, {231, 233, &OGL_caps::program_binary, 0, missing_clears}, c.program_binary);
    load_family(s, {190, 199, &OGL_caps::debug_avail, 430, missing_clears}, c.debug_avail);
    // The 0..125 slots are always loaded, and every one of them is required.
    load_family(s, {0, 125, nullptr, 0, missing_fatal}, true);
    // 6: the OpenGL 2.0 failure.
    if (s.gl2_missing) {
        MACIBM_alert("Kestrion requires at least an OpenGL 2.0 driver to run.",
                     "Please install an up to date driver before launching Kestrion.", "", "", alert_fatal, __FILE__,
                     __LINE__);
        return;
    }
    // 7: the viewport setter.
    t.SetViewport = t.Viewport;
    // The replacement applies only with viewport arrays, a vendor text containing the searched
    // name, and no --no_workaround option.
    if (c.viewport_array && std::strstr(text_or_empty(c.vendor), "ATI") && !cmd_line_has_option("--no_workaround")) {
        t.SetViewport = OGL_viewport_amd;
        log_text("Bypassing glViewport for AMD drivers.");
    }
    // 8: limits for the log.
    GLint limits[8];
    limits[0] = query_int(GL_MAX_VERTEX_ATTRIBS, 0);
    limits[1] = query_int(GL_MAX_VERTEX_UNIFORM_COMPONENTS, 0);
    limits[2] = query_int(GL_MAX_VARYING_FLOATS, 0);
    limits[3] = query_int(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, 0);
    limits[4] = query_int(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, 0);
    // Entries 5 and 6 both take the fragment uniform count.
    limits[5] = limits[6] = query_int(GL_MAX_FRAGMENT_UNIFORM_COMPONENTS, 0);
    // Queried only when uniform blocks are available; otherwise it is logged as 0.
    limits[7] = c.ubo_avail ? query_int(GL_MAX_UNIFORM_BLOCK_SIZE, 0) : 0;
    // 9: the shading-language version.
    const char* glsl = reinterpret_cast<const char*>(t.GetString(GL_SHADING_LANGUAGE_VERSION));
    const std::string glsl_text = glsl ? glsl : "<null string>";
    c.glsl_version = OGL_parse_glsl_version(glsl);
    // 10: limits kept.
    c.max_samples = query_int(GL_MAX_SAMPLES, 1);
    // max_anisotropy stays 1 unless anisotropic filtering is available, and texture_units starts
    // as the image unit count.
    c.max_anisotropy = 1.0f;
    c.texture_units = 0;
    c.texture_image_units = query_int(GL_MAX_TEXTURE_IMAGE_UNITS, 0);
    c.texture_units = c.texture_image_units;
    c.texture_coord_sets = query_int(GL_MAX_TEXTURE_COORDS, 0);
    if (c.aniso_avail) t.GetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &c.max_anisotropy);
    c.max_texture_size = query_int(GL_MAX_TEXTURE_SIZE, 0);
    GLfloat point_range[2] = {0, 0};
    t.GetFloatv(GL_POINT_SIZE_RANGE, point_range);
    // Ensures at least one unit when the query reports none.
    if (c.texture_units == 0) c.texture_units = 1;
    // 11: options.
    if (cmd_line_has_option("--num_units")) c.texture_units = std::atoi(cmd_line_option_value("--num_units").c_str());
    // Uniform blocks are turned off below GLSL 1.50, even when the extension was found and its
    // entry points loaded.
    if (c.glsl_version < 150 && c.ubo_avail) {
        log_text("No UBOs if GLSL < 1.5.\n");
        c.ubo_avail = 0;
    }
    if (cmd_line_has_option("--no_pbos")) c.pbo_avail = 0;
    if (cmd_line_has_option("--no_idx_vram")) c.idx_in_vram = 0;
    if (cmd_line_has_option("--no_subtex")) c.sub_texture = 0;
    if (cmd_line_has_option("--no_aniso_filtering")) {
        c.aniso_avail = 0;
        c.max_anisotropy = 1.0f;
    }
    if (cmd_line_has_option("--no_tess")) c.tess_avail = 0;
    if (cmd_line_has_option("--no_fence")) c.apple_fence = c.sync_avail = 0;
    if (cmd_line_has_option("--no_ubos")) c.ubo_avail = 0;
    if (cmd_line_has_option("--no_timer")) c.timer_avail = 0;
    // 12: always compiled from source; no worker gets a context of its own.
    c.program_binary = 0;
    c.threaded_avail = 0;
    c.card_class = 0;
    // 13: the card class.
    if (c.viewport_array && c.layer_select && c.ubo_avail && c.buf_storage && c.tex_multi_avail && c.sync_avail &&
        c.pbo_avail && c.clip_control && c.depth_float_avail)
        c.card_class = 1;
    // 14-16: the capability block.
    write_block(c, release, glsl_text, limits, point_range[1]);
    // Raised only after the log, so the block shows the count from the query or option, while
    // later code never sees fewer units than image units.
    if (c.texture_image_units > c.texture_units) c.texture_units = c.texture_image_units;
    // The card class indexes OGL_card_class_names, and the note tells whether both mapped-range
    // entry points were loaded.
    log_text(std::string("This video card is: ") + OGL_card_class_names[c.card_class] +
             (t.MapBufferRange && t.FlushMappedBufferRange ? " (found glMapBufferRange)" : "") + "\n");
    // 17: the minimum, the generic renderers, multisampling.
    check_minimum(c);
    check_generic(c);
    reconcile_multisample();
}

void OGL_clear_threaded(OGL_caps& c) { c.threaded_avail = 0; }

// Alerts at most once: the flag is cleared before alerting, so any later call returns early.
void OGL_report_threading_failure(OGL_caps& c) {
    if (!c.threaded_avail) return;
    c.threaded_avail = 0;
    MACIBM_alert(TRN_translate("There was a problem setting up OpenGL."),
                 TRN_translate("You can still fly, but you may experience pauses during flight while scenery loads."),
                 TRN_translate(""), TRN_translate(support_note()), alert_graphics, __FILE__, __LINE__);
}

void OGL_report_framebuffer_failure(OGL_caps&) {
    MACIBM_alert(TRN_translate("There was a problem setting up OpenGL."), TRN_translate(""),
                 TRN_translate(support_note()), TRN_translate(""), alert_assertion, __FILE__, __LINE__);
}

// Without sync objects the commands are only flushed, not waited on. With them, a fence is waited
// on for at most 20 seconds (the timeout is in nanoseconds) and then deleted.
void OGL_sync_gpu(OGL_caps& c) {
    OGL_gl_table& t = OGL_gl();
    if (!c.sync_avail) {
        t.Flush();
        return;
    }
    GLsync sync = t.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    t.ClientWaitSync(sync, GL_SYNC_FLUSH_COMMANDS_BIT, 20000000000ull);
    t.DeleteSync(sync);
}

// Sends the integer rectangle to viewport 0 as floats.
void OGL_viewport_amd(GLint x, GLint y, GLsizei w, GLsizei h) {
    OGL_gl().ViewportIndexedf(0, static_cast<GLfloat>(x), static_cast<GLfloat>(y), static_cast<GLfloat>(w),
                              static_cast<GLfloat>(h));
}
