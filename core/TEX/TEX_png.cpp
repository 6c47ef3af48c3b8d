#include "core/TEX/TEX_png.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/TEX/TEX_bmp.h"
#include "core/files/FILE_utils.h"
#include "core/files/xmap.h"
#include "core/utils/alert.h"
#include "core/utils/log.h"
#include "core/utils/mem_reserve.h"

namespace {

// What the callbacks reach through libpng's error and I/O pointers. Everything the
// read changes after its recovery point lives here, in memory, so that it is
// valid when libpng jumps back.
struct png_context {
    const char* path = "";
    xmap* map = nullptr;
    unsigned char** pixels = nullptr;
    bool allocated = false;
    png_bytep* rows = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    FILE* file = nullptr;
};

void png_free_callback(png_structp, png_voidp p) { std::free(p); }

int32_t bytes_per_texel(int32_t format) {
    switch (format) {
    case GL_ALPHA: return 1;
    case GL_RGBA: return 4;
    case GL_RGB:
    case GL_RG: return 3;
    default:
        MACIBM_alert("Illegal bits per pixel", "", "", "", alert_assertion, __FILE__, __LINE__);
        return 3;
    }
}

int32_t read_failed(png_context& c) {
    if (c.allocated && c.pixels && *c.pixels) {
        std::free(*c.pixels);
        *c.pixels = nullptr;
    }
    std::free(c.rows);
    c.rows = nullptr;
    png_destroy_read_struct(&c.png, c.info ? &c.info : nullptr, nullptr);
    return 0;
}

// The libpng part of the read. No object with a destructor lives in this frame:
// libpng leaves it through longjmp on an error.
int32_t read_png_body(png_context& c, int32_t desired_format, int32_t row_width, bool round_up, int32_t channel_mode,
                      TEX_image_info* out_info, int32_t* layout_hint) {
    png_structp png = c.png;
    png_infop info = c.info;
    if (setjmp(png_jmpbuf(png))) return read_failed(c);

    png_set_read_fn(png, &c, TEX_png_read_data);
    png_set_sig_bytes(png, 8);
    c.map->cursor += 8;
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int bit_depth = 0, color_type = 0;
    png_get_IHDR(png, info, &width, &height, &bit_depth, &color_type, nullptr, nullptr, nullptr);
    // After the header, where libpng knows whether the image is interlaced.
    png_set_interlace_handling(png);

    out_info->pixel_format = desired_format;
    out_info->width = static_cast<int32_t>(width);
    out_info->height = static_cast<int32_t>(height);
    out_info->row_padding = 0;
    out_info->has_mips = 0;
    out_info->float_elements = 0;
    if (width < 1 || height < 1 || width > TEX_max_image_side || height > TEX_max_image_side) return read_failed(c);

    const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if ((color_type == PNG_COLOR_TYPE_PALETTE && bit_depth <= 8) || (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) || trns)
        png_set_expand(png);
    if (bit_depth == 16) png_set_strip_16(png);
    if (bit_depth < 8) png_set_packing(png);
    const bool alpha = (color_type & PNG_COLOR_MASK_ALPHA) || trns;
    const bool colour = (color_type & PNG_COLOR_MASK_COLOR) != 0;

    int32_t format = desired_format;
    if (channel_mode == 1) {
        if (alpha && format == GL_RGB) format = GL_RGBA;
        else if (!alpha && format == GL_RGBA) format = GL_RGB;
    } else if (channel_mode == 2) {
        format = alpha ? GL_RGBA : colour ? GL_RGB : GL_ALPHA;
    }
    out_info->pixel_format = format;

    if (format == GL_RGBA && !alpha) png_set_filler(png, 255, PNG_FILLER_AFTER);
    if (format != GL_RGBA && alpha) png_set_strip_alpha(png);
    if (format != GL_ALPHA && !colour) png_set_gray_to_rgb(png);
    if (format == GL_ALPHA && colour) png_set_rgb_to_gray(png, 1, -1, -1);

    if (format != GL_ALPHA) {
        double gamma = 0;
        if (png_get_gAMA(png, info, &gamma) && std::fabs(gamma - 1 / 2.2) > 0.001) std::printf("BAD GAMMA: %s\n", c.path);
    }

    if (layout_hint) {
        *layout_hint = 2;
        png_textp text = nullptr;
        int count = 0;
        png_get_text(png, info, &text, &count);
        for (int i = 0; i < count; ++i) {
            if (!text[i].text || !text[i].text[0] || !text[i].key || strcasecmp(text[i].key, "comment") != 0) continue;
            if (std::strstr(text[i].text, "NORMAL_SEPARATE_ALPHA")) *layout_hint = 3;
            else if (std::strstr(text[i].text, "NORMAL_HIGH_PRECISION")) *layout_hint = 4;
            else if (std::strstr(text[i].text, "NORMAL_METALNESS")) *layout_hint = 6;
            break;
        }
        if (format == GL_ALPHA) *layout_hint = 1;
    }

    const int32_t bpt = bytes_per_texel(format);
    if (row_width != 0 && row_width < static_cast<int32_t>(width)) return read_failed(c);
    int32_t padding = row_width ? bpt * (row_width - static_cast<int32_t>(width)) : 0;
    if (round_up) padding = bpt * (TEX_next_pow2(static_cast<int32_t>(width)) - static_cast<int32_t>(width));
    out_info->row_padding = padding;
    png_read_update_info(png, info);
    // The rows libpng will deliver must be the rows laid out here.
    if (png_get_rowbytes(png, info) != size_t(bpt) * width) return read_failed(c);

    c.rows = static_cast<png_bytep*>(mem_alloc_or_flag(sizeof(png_bytep) * height));
    if (!c.rows) return read_failed(c);
    const int32_t out_rows = round_up ? TEX_next_pow2(static_cast<int32_t>(height)) : static_cast<int32_t>(height);
    const size_t out_row = size_t(bpt) * width + padding;
    const size_t total = out_row * out_rows;
    if (!*c.pixels) {
        *c.pixels = static_cast<unsigned char*>(mem_alloc_retry(total));
        if (!*c.pixels) return read_failed(c);
        c.allocated = true;
    }
    unsigned char* buffer = *c.pixels;
    if (round_up && (padding != 0 || out_rows != static_cast<int32_t>(height))) std::memset(buffer, 0, total);
    // PNG rows come top first; the buffer holds the bottom row first.
    for (png_uint_32 i = 0; i < height; ++i) c.rows[i] = buffer + out_row * (height - 1 - i);
    png_read_image(png, c.rows);

    if (format == GL_RG) {
        const size_t texels = size_t(width) * height;
        for (size_t t = 0; t < texels; ++t) {
            buffer[2 * t] = buffer[3 * t];
            buffer[2 * t + 1] = buffer[3 * t + 1];
        }
    }
    std::free(c.rows);
    c.rows = nullptr;
    png_destroy_read_struct(&c.png, &c.info, nullptr);
    return 1;
}

int32_t write_png_body(png_context& c, const TEX_image_info& info, const unsigned char* pixels, int32_t bpt) {
    png_structp png = c.png;
    png_infop pinfo = c.info;
    if (setjmp(png_jmpbuf(png))) return 0;
    png_init_io(png, c.file);
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_set_compression_level(png, 9);
    png_set_compression_mem_level(png, 8);
    png_set_compression_strategy(png, 0);
    png_set_compression_window_bits(png, 15);
    png_set_compression_method(png, 8);
    png_set_compression_buffer_size(png, 8192);
    png_set_gAMA(png, pinfo, static_cast<double>(1.0f / 2.2f));
    const int type = bpt == 4 ? PNG_COLOR_TYPE_RGBA : bpt == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
    png_set_IHDR(png, pinfo, static_cast<png_uint_32>(info.width), static_cast<png_uint_32>(info.height), 8, type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, pinfo);
    const size_t row = size_t(bpt) * info.width + info.row_padding;
    for (int32_t i = 0; i < info.height; ++i)
        c.rows[info.height - 1 - i] = const_cast<png_bytep>(pixels + row * i);
    png_write_image(png, c.rows);
    png_write_end(png, pinfo);
    return 1;
}

}  // namespace

void TEX_png_error(png_structp png, png_const_charp message) {
    const png_context* c = static_cast<const png_context*>(png_get_error_ptr(png));
    MACIBM_alert("PNG error!", message ? message : "", c ? c->path : "", "", alert_normal, __FILE__, __LINE__);
    png_longjmp(png, 1);
}

void TEX_png_warning(png_structp png, png_const_charp message) {
    const png_context* c = static_cast<const png_context*>(png_get_error_ptr(png));
    log_stream() << "PNG warning! " << (message ? message : "") << ", " << (c ? c->path : "") << "\n";
    log_stream().flush();
}

void TEX_png_read_data(png_structp png, png_bytep destination, png_size_t count) {
    png_context* c = static_cast<png_context*>(png_get_io_ptr(png));
    xmap& map = *c->map;
    if (!map.cursor || static_cast<uint64_t>(map.end - map.cursor) < count) png_error(png, "PNG Read Error, overran end of buffer!");
    std::memcpy(destination, map.cursor, count);
    map.cursor += count;
}

// libpng allocates what a chunk declares, up to 2 GiB for a file of a few bytes (this
// libpng only warns about the chunk limit it is given); nothing the reader needs from
// it is larger than that limit, so more is refused here, before any memory is asked
// for. Below it, memory that runs out raises the low-memory flag.
png_voidp TEX_png_malloc(png_structp, png_alloc_size_t size) {
    return size <= TEX_png_chunk_max_bytes ? mem_alloc_or_flag(size) : nullptr;
}

int32_t TEX_read_png(const std::string& path, xmap& map, unsigned char** pixels, int32_t desired_format, int32_t row_width,
                     bool round_up, int32_t channel_mode, TEX_image_info* info, int32_t* layout_hint) {
    png_context c;
    c.path = path.c_str();
    c.map = &map;
    c.pixels = pixels;
    c.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &c, TEX_png_error, TEX_png_warning, nullptr, TEX_png_malloc,
                                     png_free_callback);
    if (!c.png) {
        MACIBM_alert("PING-FILE ERROR!", "!png_ptr", path, "", alert_assertion, __FILE__, __LINE__);
        return 0;
    }
    c.info = png_create_info_struct(c.png);
    if (!c.info) {
        png_destroy_read_struct(&c.png, nullptr, nullptr);
        MACIBM_alert("PING-FILE ERROR!", "!info_ptr", path, "", alert_assertion, __FILE__, __LINE__);
        return 0;
    }
    // A chunk may declare up to 2 GiB, and libpng sets no limit of its own: a text
    // chunk in a file of a few bytes would have it allocate that much. No image the
    // program reads needs more, or more ancillary chunks. The sides are checked once
    // the header is read (and refused quietly above TEX_max_image_side); libpng's own
    // limit only stops absurd ones before it computes with them.
    png_set_chunk_malloc_max(c.png, TEX_png_chunk_max_bytes);
    png_set_user_limits(c.png, 4 * TEX_max_image_side, 4 * TEX_max_image_side);
    png_set_chunk_cache_max(c.png, 128);
    if (!map.base || !map.cursor || map.end - map.cursor < 8) {
        png_destroy_read_struct(&c.png, &c.info, nullptr);
        return 0;
    }
    if (png_sig_cmp(reinterpret_cast<png_const_bytep>(map.cursor), 0, 8) != 0) {
        png_destroy_read_struct(&c.png, &c.info, nullptr);
        MACIBM_alert("PING-FILE ERROR!", "is_png=!png_sig_cmp(png_io_buf,0,8)", path, "", alert_assertion, __FILE__, __LINE__);
        return 0;
    }
    return read_png_body(c, desired_format, row_width, round_up, channel_mode, info, layout_hint);
}

bool TEX_write_png(const std::string& path, const TEX_image_info& info, const unsigned char* pixels) {
    int32_t bpt = 1;
    switch (info.pixel_format) {
    case GL_ALPHA: bpt = 1; break;
    case GL_RGB: bpt = 3; break;
    case GL_RGBA: bpt = 4; break;
    default: MACIBM_alert("Illegal pixel format for png-write.", path, "", "", alert_assertion, __FILE__, __LINE__); break;
    }
    if (info.width < 1 || info.height < 1 || !pixels) return false;
    std::string p = path;
    FILE_make_absolute(p);
    png_context c;
    c.path = path.c_str();
    c.file = FILE_fopen_utf8(p, "wb");
    if (!c.file) return false;
    bool ok = false;
    c.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &c, TEX_png_error, TEX_png_warning);
    if (c.png) {
        c.info = png_create_info_struct(c.png);
        c.rows = static_cast<png_bytep*>(mem_alloc_or_flag(sizeof(png_bytep) * size_t(info.height)));
        if (c.info && c.rows) ok = write_png_body(c, info, pixels, bpt) == 1;
        png_destroy_write_struct(&c.png, c.info ? &c.info : nullptr);
        std::free(c.rows);
    }
    // A full disk shows only when the buffered bytes are flushed.
    if (std::fclose(c.file) != 0) ok = false;
    if (!ok) std::remove(p.c_str());
    return ok;
}

bool TEX_write_png_file(const std::string& path, int32_t width, int32_t height, int32_t bytes_per_texel, const unsigned char* pixels) {
    TEX_image_info info;
    info.pixel_format = bytes_per_texel == 4 ? GL_RGBA : GL_RGB;
    info.width = width;
    info.height = height;
    info.row_padding = 0;
    return TEX_write_png(path, info, pixels);
}
