/*
 * Reads texture images into memory laid out for GL. BMP header fields go through the map's bounded
 * scanner, and the texel rows are only touched after the file size has been checked to cover them.
 * Pixels are converted from BGR into the requested alpha, RGB or RGBA layout. The DDS reader only
 * checks and describes a header and points past it. TEX_load_image_file maps a file, tries the BMP
 * reader when the file starts with its two signature bytes, and falls back to the PNG reader on
 * the same bytes.
 */
#include "core/TEX/TEX_bmp.h"

#include <png.h>

#include <cstdlib>
#include <cstring>

#include "core/TEX/TEX_png.h"
#include "core/files/xmap.h"
#include "core/utils/alert.h"
#include "core/utils/mem_reserve.h"
#include "core/utils/printf_string.h"

namespace {

// Copying through memcpy avoids an unaligned read, and the value is in host byte order.
uint32_t le32_at(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

const char* const bmp_advice = "You may need to remove the third-party add-on that caused this, or rerun the Kestrion installer.";

// Accepts 1 to TEX_max_image_side, so it also rejects zero and negative sizes.
bool side_ok(int64_t v) { return v >= 1 && v <= TEX_max_image_side; }

}  // namespace

int32_t TEX_read_bmp(const std::string& path, xmap& map, unsigned char** pixels, int32_t desired_format, int32_t row_width,
                     bool round_up, TEX_image_info* info) {
    int32_t bpt = 1;
    switch (desired_format) {
    case GL_ALPHA: bpt = 1; break;
    case GL_RGB: bpt = 3; break;
    case GL_RGBA: bpt = 4; break;
    default: MACIBM_alert("Illegal desired format for bmp.", path, "", "", alert_fatal, __FILE__, __LINE__); break;
    }
    const char* start = map.cursor;
    // An unmapped or empty file reads as no image.
    if (!start || map.end <= start) return 0;
    const int64_t file_size = map.end - start;

    // The header through the bounded scanner; the first read that runs out of file
    // (the scanner has alerted) ends the read.
    map.swap_bytes = false;
    bool ok = true;
    // Clamps to the file's end, so a field past the end leaves the scanner nothing to read and the
    // cursor unmoved.
    auto seek = [&](int64_t at) { map.cursor = start + (at < file_size ? at : file_size); };
    // After the first failed read, later fields give 0 without touching the map, so the scanner
    // alerts only once.
    auto field32 = [&](int64_t at) -> int32_t {
        if (!ok) return 0;
        seek(at);
        const char* before = map.cursor;
        const int32_t v = map.scan_int32();
        ok = map.cursor != before;
        return v;
    };
    const int32_t data_offset = field32(10);
    const int32_t width = field32(18);
    const int32_t height = field32(22);
    int32_t bits = 0;
    if (ok) {
        seek(28);
        const char* before = map.cursor;
        bits = map.scan_int16();
        ok = map.cursor != before;
    }
    const int32_t compression = field32(30);
    if (!ok) return 0;

    // Only uncompressed 24-bit files are accepted.
    if (bits != 24) {
        MACIBM_alert("Kestrion attempted to load a bitmap texture with the wrong color depth.", "We need 24-bit color.", bmp_advice,
                     printf_string("The problem file was: %s", path.c_str()), alert_fatal, __FILE__, __LINE__);
        return 0;
    }
    if (compression != 0) {
        MACIBM_alert("Kestrion attempted to load a compressed bitmap texture.", "We do not support compressed bitmaps.", bmp_advice,
                     printf_string("The problem file was: %s", path.c_str()), alert_fatal, __FILE__, __LINE__);
        return 0;
    }

    // info is filled before the size checks, so a rejected image can still leave these values
    // behind.
    info->pixel_format = desired_format;
    info->width = width;
    info->height = height;
    info->row_padding = 0;
    info->has_mips = 0;
    info->float_elements = 0;
    // A negative height (rows stored top first) is refused with the impossible sizes.
    if (!side_ok(width) || !side_ok(height)) return 0;
    if (row_width != 0 && row_width < width) return 0;  // the rows could not hold the image
    // File rows are padded to 4 bytes: width 5 gives (15 + 3) & ~3 = 16.
    const int64_t file_row = (int64_t(width) * 3 + 3) & ~int64_t(3);
    // The last row's texels must end inside the file: with offset 54, width 5 and height 2, 54 +
    // 16 + 15 = 85 bytes are needed.
    if (data_offset < 0 || int64_t(data_offset) + (height - 1) * file_row + int64_t(width) * 3 > file_size) return 0;

    // Padding is counted in bytes: RGB with row_width 8 and width 5 gives 9 bytes, so out_row is
    // 24. When round_up is set, it replaces row_width.
    int32_t padding = row_width ? bpt * (row_width - width) : 0;
    if (round_up) padding = bpt * (TEX_next_pow2(width) - width);
    info->row_padding = padding;
    const int32_t out_rows = round_up ? TEX_next_pow2(height) : height;
    const size_t out_row = size_t(bpt) * width + padding;
    const size_t total = out_row * out_rows;
    // A buffer supplied by the caller must already hold total bytes.
    if (!*pixels) {
        *pixels = static_cast<unsigned char*>(mem_alloc_retry(total));
        if (!*pixels) return 0;
    }
    unsigned char* out = *pixels;
    // Clears the buffer first so that the rows and columns added by rounding up read as zero.
    if (round_up && (padding != 0 || out_rows != height)) std::memset(out, 0, total);

    const unsigned char* file = reinterpret_cast<const unsigned char*>(start) + data_offset;
    // Rows are copied in file order, and the file's bottom row lands first, as GL expects.
    for (int32_t r = 0; r < height; ++r) {
        const unsigned char* s = file + file_row * r;
        unsigned char* d = out + out_row * r;
        for (int32_t x = 0; x < width; ++x, s += 3) {
            const unsigned char b = s[0], g = s[1], rr = s[2];
            // For alpha, the three channels are averaged with integer division, so (10 + 20 + 31)
            // / 3 = 20. For RGB and RGBA the byte order is swapped, and for RGBA every other
            // colour becomes opaque.
            if (bpt == 1) {
                *d++ = static_cast<unsigned char>((b + g + rr) / 3);
            } else if (bpt == 3) {
                *d++ = rr;
                *d++ = g;
                *d++ = b;
            } else if (b == 255 && g == 0 && rr == 255) {  // magenta is the transparent colour
                *d++ = 0;
                *d++ = 0;
                *d++ = 0;
                *d++ = 0;
            } else {
                *d++ = rr;
                *d++ = g;
                *d++ = b;
                *d++ = 255;
            }
        }
    }
    return 1;
}

int32_t TEX_read_dds_header(const std::string&, xmap& map, const char** data_start, TEX_image_info* info) {
    const char* start = map.cursor;
    // A DDS file needs a 128-byte header that starts with the signature. The texel data begins
    // right after it.
    if (!start || map.end - start < 128 || std::memcmp(start, "DDS ", 4) != 0) return 0;
    const uint32_t header_flags = le32_at(start + 8);
    const uint32_t height = le32_at(start + 12), width = le32_at(start + 16);
    const uint32_t pf_flags = le32_at(start + 80);
    const uint32_t caps = le32_at(start + 108);
    int32_t format = 0;
    // The pixel-format flags pick either an uncompressed BGR or BGRA layout or a four-character
    // code. Any other code or flag set is refused.
    if (pf_flags & 0x40) {
        format = (pf_flags & 0x1) ? GL_BGRA : GL_BGR;
    } else if (pf_flags & 0x4) {
        const char* code = start + 84;
        if (std::memcmp(code, "DXT1", 4) == 0) format = GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
        else if (std::memcmp(code, "DXT3", 4) == 0) format = GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
        else if (std::memcmp(code, "DXT5", 4) == 0) format = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
        else return 0;
    } else {
        return 0;
    }
    if (!side_ok(width) || !side_ok(height)) return 0;
    TEX_image_info i;
    i.pixel_format = format;
    i.width = static_cast<int32_t>(width);
    i.height = static_cast<int32_t>(height);
    i.row_padding = 0;
    // A mip chain is assumed only when both the header flag and the caps flag are set.
    i.has_mips = (header_flags & 0x20000) && (caps & 0x400000) ? 1 : 0;
    // The texels the header describes must all lie in the file.
    if (i.byte_size() > (map.end - start) - 128) return 0;
    *info = i;
    *data_start = start + 128;
    return 1;
}

int32_t TEX_load_image_file(const std::string& path, unsigned char** pixels, int32_t desired_format, int32_t row_width,
                            int32_t png_channel_mode, TEX_image_info* info) {
    xmap map;
    map.open_bounded(path, FILE_bound_image);
    // Files shorter than 8 bytes are refused before any signature is compared.
    if (!map.base || map.end - map.cursor < 8) return 0;
    const char* start = map.cursor;
    int32_t result = 0;
    if (start[0] == 'B' && start[1] == 'M') result = TEX_read_bmp(path, map, pixels, desired_format, row_width, false, info);
    // A failed BMP read, or any other file, falls through to the PNG signature test on the same
    // first bytes.
    if (!result && png_sig_cmp(reinterpret_cast<png_const_bytep>(start), 0, 8) == 0) {
        // The BMP attempt may have moved the cursor, so the PNG reader is given the file's start
        // again.
        map.cursor = start;
        result = TEX_read_png(path, map, pixels, desired_format, row_width, false, png_channel_mode, info, nullptr);
    }
    map.close();
    return result;
}
