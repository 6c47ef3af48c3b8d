// Image files as textures read them: DDS headers, BMP and PNG, each PNG and BMP in
// every pixel format the program asks for, with and without rounding up.
#include <GL/gl.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/TEX/TEX_bmp.h"
#include "core/TEX/TEX_png.h"
#include "core/files/xmap.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kfuzz::init();
    const std::string path = kfuzz::write_input("image", data, size);
    xmap map(path);
    if (!map.base || map.remaining() < 8) return 0;
    const char* start = map.cursor;
    if (std::memcmp(start, "DDS ", 4) == 0) {
        const char* texels = nullptr;
        TEX_image_info info;
        (void)TEX_read_dds_header(path, map, &texels, &info);
        return 0;
    }
    const bool bmp = start[0] == 'B' && start[1] == 'M';
    const bool png = png_sig_cmp(reinterpret_cast<png_const_bytep>(start), 0, 8) == 0;
    if (!bmp && !png) return 0;
    struct read_as {
        int32_t format;
        bool round_up;
        int32_t channel_mode;
    } const reads[] = {{GL_RGBA, true, 1}, {GL_RGB, false, 0}, {GL_ALPHA, false, 2}};
    for (const read_as& a : reads) {
        map.cursor = start;
        unsigned char* pixels = nullptr;
        TEX_image_info info;
        int32_t hint = 0;
        if (bmp) (void)TEX_read_bmp(path, map, &pixels, a.format, 0, a.round_up, &info);
        else (void)TEX_read_png(path, map, &pixels, a.format, 0, a.round_up, a.channel_mode, &info, &hint);
        std::free(pixels);
    }
    return 0;
}
