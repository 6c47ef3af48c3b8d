// Decoding speed of the texture PNG reader against libpng's own simplified reader
// (png_image_*) on the same files: a 2048 x 2048 RGBA image drawn here and the
// built-in images. Both decode from memory (the texture reader from a file mapped
// once) into a fresh buffer, bottom row first.
// Best of three rounds, alternating; prints the times and their / ours per image
// and over all images (1.0: as fast as libpng's reader).
// Usage: tex_png_bench [side] (default 2048).
#include <png.h>
#include <unistd.h>

#include "bench_png.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/TEX/TEX_png.h"
#include "core/files/FILE_resources.h"
#include "core/files/xmap.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct subject {
    std::string name;
    std::string bytes;
};

// Decodes with the texture reader from the mapped file; adds to the checksum.
bool ours(const std::string& path, xmap& map, bool rgba, unsigned long* sum) {
    map.cursor = map.base;
    unsigned char* pixels = nullptr;
    TEX_image_info info;
    if (!TEX_read_png(path, map, &pixels, rgba ? GL_RGBA : GL_RGB, 0, false, 0, &info, nullptr)) return false;
    *sum += pixels[0] + pixels[size_t(info.width) * info.height * (rgba ? 4 : 3) - 1];
    std::free(pixels);
    return true;
}

bool theirs(const std::string& bytes, bool rgba, unsigned long* sum) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
    image.format = rgba ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    const size_t row = PNG_IMAGE_ROW_STRIDE(image);
    unsigned char* pixels = static_cast<unsigned char*>(std::malloc(PNG_IMAGE_SIZE(image)));
    // A negative stride stores the bottom row first, as the texture reader does.
    const bool ok = pixels && png_image_finish_read(&image, nullptr, pixels, -static_cast<png_int_32>(row), nullptr);
    if (ok) *sum += pixels[0] + pixels[PNG_IMAGE_SIZE(image) - 1];
    std::free(pixels);
    png_image_free(&image);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const int side = argc > 1 ? std::atoi(argv[1]) : 2048;
    if (side < 1 || side > 4096) {
        std::fprintf(stderr, "side must be 1 to 4096\n");
        return 2;
    }
    std::vector<subject> subjects = {{"generated " + std::to_string(side) + "x" + std::to_string(side) + " RGBA", bench_photo_png(side, 11, 0.0)}};
    for (const char* n : {"black.png", "black_opaque.png", "white.png", "palette.png"}) {
        const FILE_resource_bytes r = FILE_find_resource(n);
        if (r) subjects.push_back({n, std::string(reinterpret_cast<const char*>(r.data), r.size)});
    }
    char dir_template[] = "/tmp/tex_png_bench_XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if (!dir) return 1;

    double ours_total = 0, theirs_total = 0;
    unsigned long a = 0, b = 0;
    for (const subject& s : subjects) {
        const std::string path = std::string(dir) + "/image.png";
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(s.bytes.data(), 1, s.bytes.size(), f) != s.bytes.size() || std::fclose(f) != 0) return 1;
        xmap map(path);
        if (!map.base) return 1;
        const bool rgba = s.name != "palette.png";
        // Enough decodes per round to take some tens of milliseconds.
        const int reps = s.bytes.size() > 100000 ? 3 : 5000;
        double best_ours = 1e30, best_theirs = 1e30;
        for (int round = 0; round < 3; ++round) {
            auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < reps; ++i)
                if (!ours(path, map, rgba, &a)) return std::fprintf(stderr, "%s: the texture reader failed\n", s.name.c_str()), 1;
            best_ours = std::min(best_ours, seconds_since(t0));
            t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < reps; ++i)
                if (!theirs(s.bytes, rgba, &b)) return std::fprintf(stderr, "%s: libpng's reader failed\n", s.name.c_str()), 1;
            best_theirs = std::min(best_theirs, seconds_since(t0));
        }
        map.close();
        std::remove(path.c_str());
        ours_total += best_ours / reps;
        theirs_total += best_theirs / reps;
        std::printf("%-28s ours %9.1f us  libpng %9.1f us  libpng / ours %.2f\n", s.name.c_str(), best_ours / reps * 1e6,
                    best_theirs / reps * 1e6, best_theirs / best_ours);
    }
    rmdir(dir);
    if (a != b) {
        std::fprintf(stderr, "the decoded images differ\n");
        return 1;
    }
    const bool met = theirs_total / ours_total >= 0.9;
    std::printf("all images: libpng / ours %.2f (goal: at least 0.9: %s)\n", theirs_total / ours_total,
                met ? "met" : "missed");
    return met ? 0 : 1;
}
