#pragma once
// A Gaussian blur of a rectangle of the window or of a render target, drawn into a
// destination rectangle of the current surface. The area is first shrunk by a
// power of two so that the kernel stays short, blurred horizontally into one
// scratch target and vertically back into the other, and the blurred interior is
// stretched over the destination.
#include <vector>

#include "core/ui/gui_rect.h"

class OGL_render_target;
class OGL_program_family;

// Rectangles in window pixels, y up. source null: the window's frame buffer.
void OGL_blur_rect(OGL_render_target* source, const gui_rect& area, const gui_rect& destination, float radius,
                   OGL_render_target* first_scratch, OGL_render_target* second_scratch, int premultiplied, float alpha);

// 2n + 1 weights of offsets -n to n.
void OGL_gaussian_weights(float* weights, int n, double sigma);
void OGL_normalize_weights(float* weights, int n);
// Reads 2n + 2 floats as n + 1 pairs and rewrites each as (weight, offset); answers n + 1.
int OGL_pair_taps(float* weights, int n);

// One shrunk copy of the area in the first scratch target, at (x, 0).
struct OGL_blur_level {
    int x = 0, width = 0, height = 0;
    bool operator==(const OGL_blur_level&) const = default;
};

// Everything the blur computes from its arguments before it draws.
struct OGL_blur_plan {
    bool empty = true;  // nothing to draw
    int factor = 1, taps = 0, margin = 0;
    gui_rect grown;
    int width = 0, height = 0;  // of the grown area
    bool resolve = false;
    int first_width = 0, first_height = 0, second_width = 0, second_height = 0;
    std::vector<OGL_blur_level> levels;  // level 1 first; the last one is blurred
};
OGL_blur_plan OGL_blur_plan_for(const gui_rect& area, float radius, int screen_width, int screen_height, bool resolve,
                                float max_kernel);

// The family, made on first use; and its end (tests between GL contexts).
OGL_program_family& OGL_blur_family();
void OGL_destroy_blur_family();
