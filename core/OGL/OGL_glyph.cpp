/*
 * Implements four glyph effects as a table of init, bounding-box and render function pointers,
 * plus an integer Gaussian blur. The init functions derive value, margin and extra leading from a
 * scale value and the pixel size. The bounding-box functions size the page box from the glyph and
 * stroke boxes. Each render clears the box, copies the glyph's coverage into channel 0 (bordered
 * also puts the stroke in channel 1), then post-processes in place. Blurred builds its kernel with
 * OGL_blur_kernel and runs OGL_blur_pass twice through a transposed buffer.
 */
#include "core/OGL/OGL_glyph.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

void init_plain(OGL_glyph_effect&, float, int) {}

// The margin is the border fraction of the pixel size, rounded up: p = 32, v = 0.1 gives ceil(3.2)
// = 4 pixels.
void init_bordered(OGL_glyph_effect& e, float v, int p) {
    e.value = v;
    e.border_fraction = v;
    e.extra_leading = e.margin = static_cast<int>(std::ceil(static_cast<float>(p) * v));
}

// value becomes the blur sigma in pixels, and the margin covers two sigmas, matching blur_margin
// and the factor 2 passed to the kernel: p = 20, v = 0.1 gives value 2 and margin 4.
void init_blurred(OGL_glyph_effect& e, float v, int p) {
    e.value = static_cast<float>(p) * v;
    e.extra_leading = e.margin = static_cast<int>(std::ceil(2.0f * e.value));
}

// value is the coverage removed per row away from the middle; with v = 1 and p = 32 it is about
// 15.94, so fade reaches 255 sixteen rows from the centre.
void init_gradient(OGL_glyph_effect& e, float v, int p) {
    // A zero pixel size would divide by zero: no gradient then.
    e.value = p > 0 ? v * 255.0f * 2.0f / static_cast<float>(p) : 0.0f;
    e.extra_leading = e.margin = 0;
}

OGL_glyph_box box_glyph(const OGL_glyph_effect&, const OGL_glyph_box& g, const OGL_glyph_box&) { return g; }

// Covers both glyph and stroke, so neither is clipped by put.
OGL_glyph_box box_union(const OGL_glyph_effect&, const OGL_glyph_box& g, const OGL_glyph_box& s) {
    return {std::min(g.left, s.left), std::min(g.bottom, s.bottom), std::max(g.right, s.right),
            std::max(g.top, s.top)};
}

int blur_margin(const OGL_glyph_effect& e) { return static_cast<int>(std::ceil(2.0f * e.value)); }

// Grows the glyph box by the same two-sigma margin that init_blurred reserves, so the blur's tails
// stay inside the box.
OGL_glyph_box box_grown(const OGL_glyph_effect& e, const OGL_glyph_box& g, const OGL_glyph_box&) {
    const int m = blur_margin(e);
    return {g.left - m, g.bottom - m, g.right + m, g.top + m};
}

// Writes a bitmap into one channel of the box, clipped to the box so that a
// bitmap placed partly outside can never write into a neighbour's pixels.
void put(const OGL_coverage_bitmap& b, int x, int y, unsigned char* dest, int channel, int step, int stride, int w,
         int h) {
    if (!b.pixels) return;
    for (int r = 0; r < b.rows; ++r) {
        const int dy = y + r;
        if (dy < 0 || dy >= h) continue;
        for (int c = 0; c < b.width; ++c) {
            const int dx = x + c;
            if (dx < 0 || dx >= w) continue;
            dest[dy * stride + dx * step + channel] = b.pixels[r * b.width + c];
        }
    }
}

// Clears row by row because stride may exceed w * step, and bytes between rows belong to other
// glyphs.
void clear_box(unsigned char* dest, int step, int stride, int w, int h) {
    for (int r = 0; r < h; ++r) std::memset(dest + r * stride, 0, static_cast<size_t>(w) * static_cast<size_t>(step));
}

void render_copy(const OGL_glyph_effect&, const OGL_coverage_bitmap& g, int gx, int gy, const OGL_coverage_bitmap*,
                 int, int, unsigned char* dest, int step, int stride, int w, int h) {
    clear_box(dest, step, stride, w, h);
    put(g, gx, gy, dest, 0, step, stride, w, h);
}

void render_border(const OGL_glyph_effect&, const OGL_coverage_bitmap& g, int gx, int gy,
                   const OGL_coverage_bitmap* s, int sx, int sy, unsigned char* dest, int step, int stride, int w,
                   int h) {
    clear_box(dest, step, stride, w, h);
    put(g, gx, gy, dest, 0, step, stride, w, h);
    if (s) put(*s, sx, sy, dest, 1, step, stride, w, h);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            unsigned char* p = dest + r * stride + c * step;
            // Knocks the glyph out under the stroke: coverage 200 under stroke 51 becomes 200 *
            // 204 / 255 = 160, and under stroke 255 it becomes 0.
            if (p[1] != 0) p[0] = static_cast<unsigned char>(p[0] * (255 - p[1]) / 255);
        }
}

void render_blur(const OGL_glyph_effect& e, const OGL_coverage_bitmap& g, int gx, int gy, const OGL_coverage_bitmap*,
                 int, int, unsigned char* dest, int step, int stride, int w, int h) {
    clear_box(dest, step, stride, w, h);
    put(g, gx, gy, dest, 0, step, stride, w, h);
    // A degenerate box has nothing to blur and would give an empty buffer.
    if (w <= 0 || h <= 0) return;
    const std::vector<int> kernel = OGL_blur_kernel(e.value, 2.0f);
    // Holds the box transposed: w lines of h bytes each.
    std::vector<unsigned char> temp(static_cast<size_t>(w) * static_cast<size_t>(h));
    // Rows of the box into columns of the buffer, then back.
    OGL_blur_pass(dest, step, stride, temp.data(), h, 1, w, h, kernel);
    OGL_blur_pass(temp.data(), 1, h, dest, stride, step, h, w, kernel);
}

void render_gradient(const OGL_glyph_effect& e, const OGL_coverage_bitmap& g, int gx, int gy,
                     const OGL_coverage_bitmap*, int, int, unsigned char* dest, int step, int stride, int w, int h) {
    clear_box(dest, step, stride, w, h);
    put(g, gx, gy, dest, 0, step, stride, w, h);
    for (int r = 0; r < h; ++r) {
        // Distance from the middle row; fade grows linearly with it.
        const int d = std::abs(r - h / 2);
        const int fade = static_cast<int>(static_cast<float>(d) * e.value);
        for (int c = 0; c < w; ++c) {
            unsigned char* p = dest + r * stride + c * step;
            const int v = p[0];
            const int n = std::clamp(v - fade, 0, 255);
            p[0] = static_cast<unsigned char>(n);
            // Channel 1 gets what was removed, so when fade is not negative both channels add up
            // to the original coverage.
            p[1] = static_cast<unsigned char>(std::max(v - n, 0));
        }
    }
}

}  // namespace

// Entries follow the header's order; two_channel is set for the bordered and gradient effects,
// whose render writes channel 1.
const OGL_glyph_effect OGL_glyph_effects[OGL_glyph_effect_count] = {
    {0, 0.0f, 0.0f, 0, 0, init_plain, box_glyph, render_copy},
    {1, 0.0f, 0.0f, 0, 0, init_bordered, box_union, render_border},
    {0, 0.0f, 0.0f, 0, 0, init_blurred, box_grown, render_blur},
    {1, 0.0f, 0.0f, 0, 0, init_gradient, box_glyph, render_gradient},
};

std::vector<int> OGL_blur_kernel(float sigma, float factor) {
    // No spread (or a nonsensical one): the identity, rather than 0/0 weights.
    if (!(sigma > 0.0f)) return {256};
    // Taps per side: sigma 2 with factor 2 gives n = 4, nine taps.
    const int n = static_cast<int>(std::ceil(factor * sigma));
    std::vector<float> w;
    float sum = 0.0f;
    const float norm = std::sqrt(2.0f * 3.14159265f * sigma * sigma);
    for (int i = -n; i <= n; ++i) {
        const float v = std::exp(-static_cast<float>(i * i) / (2.0f * sigma * sigma)) / norm;
        w.push_back(v);
        sum += v;
    }
    std::vector<int> k;
    // Truncation keeps the weights' sum at most 256, so a pass never brightens beyond its input.
    for (float v : w) k.push_back(static_cast<int>(v / sum * 256.0f));
    // Trims both ends together so the kernel stays symmetric and odd-sized, keeping its centre at
    // size / 2.
    while (k.size() > 1 && k.back() == 0) {
        k.pop_back();
        k.erase(k.begin());
    }
    return k;
}

void OGL_blur_pass(const unsigned char* src, int src_step, int src_stride, unsigned char* dst, int dst_step,
                   int dst_stride, int count, int lines, const std::vector<int>& kernel) {
    // Centre tap index. Skipped taps are not renormalised, so values near the line ends fall off.
    const int half = static_cast<int>(kernel.size()) / 2;
    for (int l = 0; l < lines; ++l) {
        const unsigned char* s = src + l * src_stride;
        unsigned char* d = dst + l * dst_stride;
        for (int i = 0; i < count; ++i) {
            int sum = 0;
            for (int t = 0; t < static_cast<int>(kernel.size()); ++t) {
                const int j = i + t - half;
                if (j < 0 || j >= count) continue;
                sum += s[j * src_step] * kernel[static_cast<size_t>(t)];
            }
            // Shifting by 8 divides by the weights' scale of 256.
            d[i * dst_step] = static_cast<unsigned char>(std::min(sum >> 8, 255));
        }
    }
}
