/*
 * Holds the renderer's settings in one reno_class object and exposes each field as a tunable
 * variable under a reno/ name in list reno_list. set_defaults fills the drawing switches, and sets
 * the anisotropic filter level from the driver's maximum. reno_driver_max_anisotropy reads that
 * maximum through the loaded GL function table.
 */
#include "core/ui/reno.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "core/ui/MACIBM_gl.h"
#include "core/utils/cmd_line.h"

namespace {
constexpr int reno_list = 5;
}

reno_class& reno() {
    static reno_class r;
    return r;
}

reno_class::reno_class() { default_view = 2; }

// Registered on first use of reno(); the object exists before start-up because
// these initialisers call reno().
#define RENO_TV(var, name, field) tunable_var var(name, &reno().field, reno_list)
RENO_TV(tv_reno_aniso, "reno/aniso_filter", aniso_filter);
RENO_TV(tv_reno_default_view, "reno/default_view", default_view);
RENO_TV(tv_reno_view_control, "reno/view_control", view_control);
RENO_TV(tv_reno_forests, "reno/draw_for_05", draw_forests);
RENO_TV(tv_reno_lod, "reno/LOD_bias_rat", lod_bias_ratio);
RENO_TV(tv_reno_objs, "reno/draw_objs_06", draw_objects);
RENO_TV(tv_reno_vecs, "reno/draw_vecs_03", draw_vectors);
RENO_TV(tv_reno_apt, "reno/draw_detail_apt_03", draw_airport_detail);
RENO_TV(tv_reno_cars, "reno/draw_cars_05", draw_cars);
RENO_TV(tv_reno_planet, "reno/draw_planet", draw_planet);
RENO_TV(tv_reno_view_ind, "reno/draw_view_ind", draw_view_indicator);
RENO_TV(tv_reno_gload, "reno/draw_gload", draw_gload);
RENO_TV(tv_reno_comp, "reno/comp_texes", compress_textures);
RENO_TV(tv_reno_sloped, "reno/sloped_runways", sloped_runways);
RENO_TV(tv_reno_reflect, "reno/draw_reflect_water05", draw_water_reflections);
RENO_TV(tv_reno_fog, "reno/draw_volume_fog01", draw_volumetric_fog);
RENO_TV(tv_reno_ppl, "reno/draw_per_pix_liting", per_pixel_lighting);
RENO_TV(tv_reno_hdr, "reno/draw_HDR", draw_hdr);
RENO_TV(tv_reno_scatter, "reno/draw_scattering", draw_scattering);
RENO_TV(tv_reno_fft, "reno/draw_fft_water", draw_fft_water);
RENO_TV(tv_reno_fast_fft, "reno/draw_fast_fft_water", draw_fast_fft_water);
RENO_TV(tv_reno_water3d, "reno/draw_water3d", draw_water3d);
RENO_TV(tv_reno_bump, "reno/use_bump_maps", use_bump_maps);
RENO_TV(tv_reno_detail, "reno/use_detail_textures", use_detail_textures);
#undef RENO_TV

void reno_class::set_defaults(float max_anisotropy) {
    float a = max_anisotropy;
    // Example: a driver maximum of 16 gives 4, 2.5 gives 2, and 0 or the --no_aniso_filtering
    // option gives 1.
    if (cmd_line_has_option("--no_aniso_filtering") || a < 1.0f) a = 1.0f;
    aniso_filter = static_cast<int>(a);
    if (aniso_filter > 4) aniso_filter = 4;
    // default_view and view_control are not touched here and keep their current values.
    draw_forests = 1;
    lod_bias_ratio = 1.0f;
    draw_objects = 1;
    draw_vectors = 1;
    draw_airport_detail = 1;
    draw_cars = 0;
    draw_planet = 1;
    draw_view_indicator = 1;
    draw_gload = 1;
    compress_textures = 1;
    sloped_runways = 1;
    draw_water_reflections = 0;
    draw_volumetric_fog = 1;
    per_pixel_lighting = 1;
    draw_hdr = 0;
    draw_scattering = 0;
    draw_fft_water = 1;
    draw_fast_fft_water = 1;
    draw_water3d = 1;
    use_bump_maps = 1;
    use_detail_textures = 1;
}

float reno_driver_max_anisotropy() {
    const MACIBM_gl_table& gl = MACIBM_gl();
    // Without these function pointers, or without either anisotropic extension in the list, the
    // answer is 1, the lowest level set_defaults allows.
    if (!gl.GetString || !gl.GetFloatv) return 1.0f;
    const char* ext = reinterpret_cast<const char*>(gl.GetString(GL_EXTENSIONS));
    // strstr matches substrings, so any listed extension name that contains one of these also
    // passes.
    if (!ext || (!std::strstr(ext, "GL_EXT_texture_filter_anisotropic") && !std::strstr(ext, "GL_ARB_texture_filter_anisotropic")))
        return 1.0f;
    GLfloat v = 1.0f;
    gl.GetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &v);
    // Reading the error clears any error the query raised, so it does not surface at a later error
    // check.
    if (gl.GetError) gl.GetError();
    return v;
}
