#pragma once
// The rendering switches of the framework, each published as a "reno/" tunable.
#include "core/ui/cmnd.h"

class reno_class : public cmnd_handler {
public:
    reno_class();
    // Writes the defaults (all but the texture-resolution level, default view and
    // view control). max_anisotropy is the driver's (1.0 without the extension).
    void set_defaults(float max_anisotropy);

    int texture_resolution = 0;
    int aniso_filter = 0;
    int default_view = 0;
    int view_control = 0;
    int draw_forests = 0;
    float lod_bias_ratio = 0;
    int draw_objects = 0;
    int draw_vectors = 0;
    int draw_airport_detail = 0;
    int draw_cars = 0;
    int draw_planet = 0;
    int draw_view_indicator = 0;
    int draw_gload = 0;
    int compress_textures = 0;
    int sloped_runways = 0;
    int draw_water_reflections = 0;
    int draw_volumetric_fog = 0;
    int per_pixel_lighting = 0;
    int draw_hdr = 0;
    int draw_scattering = 0;
    int draw_fft_water = 0;
    int draw_fast_fft_water = 0;
    int draw_water3d = 0;
    int use_bump_maps = 0;
    int use_detail_textures = 0;
};
reno_class& reno();

// The driver's maximum anisotropy as the capability probe reads it; until the
// graphics layer installs its own, this reads GL_MAX_TEXTURE_MAX_ANISOTROPY.
float reno_driver_max_anisotropy();
