/*
 * Builds the whole RGBA buffer first, drawing noise from one seeded generator in a fixed order so
 * that equal arguments give equal bytes. It then has libpng write the image row by row through a
 * callback that appends to a string. If libpng raises an error, control jumps back to the setjmp
 * and the function returns an empty string.
 */
#pragma once
// A photo-like RGBA PNG for the image benchmarks: smooth gradients with a little
// noise and soft alpha (never below min_alpha), encoded in memory by libpng.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

inline std::string bench_photo_png(int side, unsigned seed, double min_alpha) {
    std::vector<unsigned char> px(size_t(side) * side * 4);
    std::mt19937 rng(seed);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            unsigned char* p = &px[(size_t(y) * side + x) * 4];
            const double fx = double(x) / side, fy = double(y) / side;
            // The noise adds 0 to 7, so with the sine's swing of ±120 red stays within 7 to 254
            // before the cast.
            p[0] = static_cast<unsigned char>(127 + 120 * std::sin(fx * 9 + fy * 3) + (rng() & 7));
            p[1] = static_cast<unsigned char>(127 + 120 * std::cos(fy * 7) + (rng() & 7));
            p[2] = static_cast<unsigned char>(255 * fx * fy + (rng() & 3));
            // At the centre, 400 × 0 gives 0 and min_alpha takes over. At a corner the distance is
            // about 0.71, which gives 283 and is capped at 255.
            p[3] = static_cast<unsigned char>(std::max(min_alpha, std::min(255.0, 400 * std::hypot(fx - 0.5, fy - 0.5))));
        }
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::string();
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), n);
        },
        nullptr);
    png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < side; ++y) png_write_row(png, &px[size_t(y) * side * 4]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}
