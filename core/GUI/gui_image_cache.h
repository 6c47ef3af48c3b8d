#pragma once
// Images that widgets name by short resource names, resolved to the best file for
// the UI scale, loaded once through the texture manager and kept only while some
// widget asks for them every frame. Main thread only.
#include <cstdint>
#include <string>

#include "core/TEX/TEX_obj.h"

struct gui_image_entry {
    TEX_obj* texture = nullptr;
    int extra = 0;       // always 0 from this resolver
    float scale = 1.0f;  // device pixels of the image per logical pixel
    uint8_t stamp = 0;   // the frame counter byte of the last request
};

// What a missing image costs the caller.
enum gui_image_policy : int {
    gui_image_required = 0,  // fatal alert
    gui_image_wanted = 1,    // ordinary alert
    gui_image_optional = 2,  // silent; 2 and above
};

// The entry for a name, or null when it cannot be resolved (the caller then draws
// without it). The entry lives until a frame ends in which nobody asked for it.
gui_image_entry* gui_get_image(const std::string& name, int policy);
// Marks a cached image as used in this frame without drawing it (a widget that
// shows it from a picture of its own), so the end of the frame keeps it; an image
// not cached stays so.
void gui_keep_image(const std::string& name);

// An image's size in layout pixels: its texture's requested size over the entry's
// scale, truncated; 0 x 0 when the image cannot be had (policy as for gui_get_image).
void gui_image_layout_size(const std::string& name, int policy, int& width, int& height);

// Resolves a name to the file for the current UI scale; every out argument may be
// null. first_attempt is 1 when the preferred (suffixed) file was found.
bool gui_resource_path(const std::string& name, std::string* path, int* extra, int* first_attempt, float* factor);

// The file-name suffix of the variant for the UI scale, given the name's base factor.
std::string gui_hidpi_suffix(float factor);

// The double-size variant's name ("stem2x.ext") when scale is 2, else the name.
std::string gui_image_name_for_scale(const std::string& name, float scale);

// Releases the images not asked for during the frame; the outermost frame's end.
void gui_image_cache_purge();

// For tests: empties the image cache (releasing its textures), the resolved
// names and the missing set.
void gui_image_cache_reset_for_test();
size_t gui_image_cache_size();
