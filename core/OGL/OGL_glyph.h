#pragma once
// Glyph effects: how a rasterised glyph is written into a font's glyph page (its
// box, its channels and what goes into them), and the integer Gaussian blur that
// the blurred effect uses.
#include <vector>

// {left, bottom, right, top} in device pixels relative to the pen on the baseline.
struct OGL_glyph_box {
    int left = 0, bottom = 0, right = 0, top = 0;
    int width() const { return right - left; }
    int height() const { return top - bottom; }
};

// 8-bit coverage, row 0 at the bottom, one byte per pixel, no row padding.
struct OGL_coverage_bitmap {
    const unsigned char* pixels = nullptr;
    int width = 0;
    int rows = 0;
};

struct OGL_glyph_effect {
    int two_channel = 0;
    float value = 0.0f;
    float border_fraction = 0.0f;  // above 0: the font also strokes each glyph
    int extra_leading = 0;         // device pixels
    int margin = 0;                // device pixels
    void (*init)(OGL_glyph_effect& e, float value, int pixel_size) = nullptr;
    OGL_glyph_box (*bounding_box)(const OGL_glyph_effect& e, const OGL_glyph_box& glyph,
                                  const OGL_glyph_box& stroke) = nullptr;
    // (x, y): the bitmap's lower-left corner inside the box; dest: the box's lower-
    // left pixel in the page; step: bytes per page pixel; stride: bytes per page row.
    void (*render)(const OGL_glyph_effect& e, const OGL_coverage_bitmap& glyph, int glyph_x, int glyph_y,
                   const OGL_coverage_bitmap* stroke, int stroke_x, int stroke_y, unsigned char* dest, int step,
                   int stride, int box_width, int box_height) = nullptr;
};

// 0 plain, 1 bordered, 2 blurred, 3 gradient.
inline constexpr int OGL_glyph_effect_count = 4;
extern const OGL_glyph_effect OGL_glyph_effects[OGL_glyph_effect_count];

// Integer weights (sum at most 256) for the offsets -n..n, n = ceil(factor * sigma),
// with zero weights dropped from both ends.
std::vector<int> OGL_blur_kernel(float sigma, float factor);
// One pass along lines; taps outside 0..count-1 are skipped. Swapping the
// destination's element step and line stride writes the result transposed.
void OGL_blur_pass(const unsigned char* src, int src_step, int src_stride, unsigned char* dst, int dst_step,
                   int dst_stride, int count, int lines, const std::vector<int>& kernel);
