// TEX_obj::build: finds and decodes a file (or takes a pixel buffer), scales it to
// the texture resolution, prepares its mip levels, uploads it and sets sampling.
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_extensions.h"
#include "core/OGL/OGL_gl.h"
#include "core/TEX/TEX_bmp.h"
#include "core/TEX/TEX_delete_queue.h"
#include "core/TEX/TEX_obj.h"
#include "core/TEX/TEX_png.h"
#include "core/TEX/tman.h"
#include "core/files/FILE_utils.h"
#include "core/files/xmap.h"
#include "core/ui/MACIBM_threads.h"
#include "core/ui/reno.h"
#include "core/utils/alert.h"
#include "core/utils/log.h"
#include "core/utils/mem_reserve.h"
#include "core/utils/printf_string.h"
#include "core/utils/product_identity.h"
#include "core/utils/tunables.h"

namespace {

// A power of two has exactly one set bit, and v & (v - 1) clears the lowest set bit: 64 gives 0
// and is accepted, 48 gives 32 and is not. Zero and negative values are rejected first.
bool is_pow2(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

// GL calls are made directly before the program's threads exist, or on the main thread. On any
// other thread the build uploads into a fresh name, and old names go to the delete queue.
bool gl_thread() { return !MACIBM_threads_ready() || MACIBM_is_main_thread(); }

// True only for the four S3TC formats. These take the compressed upload call and the driver size
// query after the upload.
bool is_dxt(int32_t f) {
    return f == GL_COMPRESSED_RGB_S3TC_DXT1_EXT || f == GL_COMPRESSED_RGBA_S3TC_DXT1_EXT ||
           f == GL_COMPRESSED_RGBA_S3TC_DXT3_EXT || f == GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
}

// Removes a suffix only when it is exactly four characters starting with a dot. "oak.png" gives
// "oak", but "tex.jpeg" is unchanged because the character four from the end is 'j'. A bare ".png"
// (length 4) is also unchanged.
std::string strip_extension(const std::string& path) {
    const size_t n = path.size();
    return (n > 4 && path[n - 4] == '.') ? path.substr(0, n - 4) : path;
}

// Which file a request reads: resources as named; otherwise the first existing of
// the .dds, .png and .bmp forms, .dds first only when compressed textures are
// preferred; the path itself when none exists.
std::string choose_file(const std::string& path, tman_flags flags) {
    // A "RESOURCE:" path is read exactly as named, with no probing for other extensions.
    if (path.compare(0, 9, "RESOURCE:") == 0) return path;
    const std::string stem = strip_extension(path);
    // DDS is tried first only when the compress-textures setting is on and the caller has not set
    // tman_no_dds_first.
    const bool dds_first = !(flags & tman_no_dds_first) && reno().compress_textures != 0;
    const char* const order_dds[] = {".dds", ".png", ".bmp"};
    const char* const order_png[] = {".png", ".dds", ".bmp"};
    // For "trees/oak.png" with DDS first, this checks trees/oak.dds, then trees/oak.png, then
    // trees/oak.bmp, and returns the first that exists.
    for (const char* ext : dds_first ? order_dds : order_png)
        if (FILE_exists(stem + ext)) return stem + ext;
    return path;
}

// Raises an assertion alert naming this file; callers pass their own __LINE__. The build carries
// on after it returns.
void assertion(const std::string& t1, const std::string& t2, const std::string& t3, const std::string& t4, int line) {
    MACIBM_alert(t1, t2, t3, t4, alert_assertion, __FILE__, line);
}

// Names 0 and the placeholder are never deleted. On the GL thread the name is deleted at once, and
// the binding cache is reset when a context is current, because the cache may still hold the
// deleted name. On other threads the name is queued for the main thread, and only when a queue
// exists.
void delete_name_now_or_later(uint32_t name) {
    if (name == 0 || name == TEX_placeholder_gl_name.load()) return;
    if (gl_thread()) {
        OGL_gl().DeleteTextures(1, &name);
        if (OGL_current_context()) OGL_reset_texture_cache();
    } else if (TEX_delete_queue* q = TEX_get_delete_queue()) {
        TEX_delete_queue::push(q, name);
    }
}

// Sums level sizes from level `first` down to 1x1, or gives only level `first` when `all` is
// false. For 256x128 with first 1, it adds 128x64, 64x32 and so on, ending after the 1x1 level
// (level 8).
int64_t chain_bytes(int32_t format, int32_t w, int32_t h, int32_t first, bool all) {
    int64_t total = 0;
    for (int32_t i = first;; ++i) {
        const int32_t lw = std::max(1, w >> i), lh = std::max(1, h >> i);
        total += TEX_level_byte_size(format, lw, lh, 0);
        if (!all || (lw == 1 && lh == 1)) break;
    }
    return total;
}

}  // namespace

// Settings 0 to 4 give 1/32, 1/16, 1/8, 1/4 and 1/2; any other value loads at full size.
float tman::resolution_scale() {
    switch (reno().texture_resolution) {
        case 0: return 1.0f / 32.0f;
        case 1: return 1.0f / 16.0f;
        case 2: return 1.0f / 8.0f;
        case 3: return 1.0f / 4.0f;
        case 4: return 1.0f / 2.0f;
        default: return 1.0f;
    }
}

// The base scale comes from the setting unless tman_full_res is set; doubling or halving is
// clamped to [0, 1]. The result is the smaller of the requested scale and the base, then raised so
// each side keeps at least one pixel, then halved until both sides fit the hardware limit.
// Example: 1024x512 at setting 3 gives 0.25 and a 256x128 request.
float TEX_obj::choose_scale(float requested, int32_t width, int32_t height) {
    float base = (flags & tman_full_res) ? 1.0f : tman::resolution_scale();
    if (flags & tman_res_double) base = std::clamp(base * 2.0f, 0.0f, 1.0f);
    if (flags & tman_res_half) base = std::clamp(base * 0.5f, 0.0f, 1.0f);
    float s = std::min(requested, base);
    // The one-pixel floor: a 16x4096 image at 1/32 is raised to 1/16 by its width, giving 1x256
    // rather than a zero-wide image.
    s = std::max(s, 1.0f / static_cast<float>(width));
    s = std::max(s, 1.0f / static_cast<float>(height));
    const int32_t max_size = OGL_get_caps().max_texture_size;
    // A limit of 0 means the cap is unknown, and no halving is applied.
    if (max_size > 0)
        while (static_cast<float>(width) * s > static_cast<float>(max_size) ||
               static_cast<float>(height) * s > static_cast<float>(max_size))
            s *= 0.5f;
    // The requested sizes are truncated toward zero, so 300 * 0.25 gives 75.
    requested_width = static_cast<int32_t>(static_cast<float>(width) * s);
    requested_height = static_cast<int32_t>(static_cast<float>(height) * s);
    return s;
}

// Leaves the object as a 2x2 RGB texture with gpu_size 0, so bind shows the placeholder. Frees the
// build's buffer unless it is the scratch array, then reports according to kind. It always returns
// 0.
int32_t TEX_obj::missing(unsigned char* owned) {
    requested_width = requested_height = 2;
    uploaded_width = uploaded_height = 2;
    gpu_size = 0;
    pixel_format = GL_RGB;
    // Loaded is marked true so the object counts as handled, even though it has no content.
    loaded.store(true);
    if (owned && owned != TEX_scratch_array.pixels) std::free(owned);
    // Silent returns with nothing reported. Every other kind, including fatal if its alert
    // returns, writes the log warning.
    if (kind == tman_kind::silent) return 0;
    if (kind == tman_kind::fatal)
        MACIBM_alert("Kestrion tried to load a texture that you do not have.",
                     "This probably indicates you need to reinstall Kestrion.",
                     std::string("Please download the latest version of Kestrion from ") + product_web_site +
                         ". The missing file is:",
                     path, alert_fatal, __FILE__, __LINE__);
    log_stream() << "WARNING: we are missing the texture: " << path << ".\n";
    log_stream().flush();
    return 0;
}

int32_t TEX_obj::build() {
    // The top five bits must be clear. After the assertion the build still continues with the
    // flags as given.
    if (flags & tman_invalid_bits)
        assertion("Trying to bind an invalid filter type!", path, "value:", printf_string("%1.0f", static_cast<double>(flags)),
                  __LINE__);
    const uint32_t color = flags & tman_color_mask;
    // Colour 0 has no pixel format (TEX_format_for_color returns 0), so it is reported but not
    // stopped.
    if (color == 0)
        assertion("BAD color enum for tman - see tman.h for valid colors!  We cannot pass 0.", "", "", "", __LINE__);
    const int32_t color_format = TEX_format_for_color(color);
    // Under low memory, a texture that is not fatal is treated as missing without being read;
    // fatal textures are still loaded.
    if (mem_is_low() && kind != tman_kind::fatal) return missing(nullptr);

    OGL_caps& caps = OGL_get_caps();
    TEX_image_info info;
    unsigned char* owned = nullptr;  // the buffer this build frees at the end
    unsigned char* px = nullptr;     // what is uploaded

    if (source == TEX_source::file) {
        const std::string file = choose_file(path, flags);
        xmap map;
        map.open_bounded(file, FILE_bound_image);
        // Covers both a failed mapping and a file too short for the 8-byte PNG signature test.
        if (!map.base || map.remaining() < 8) return missing(nullptr);
        const char* start = map.cursor;
        const bool dds = std::memcmp(start, "DDS ", 4) == 0;
        const char* dds_data = nullptr;
        // A DDS file is only accepted with a readable header and a stored mip chain; anything else
        // is missing.
        if (dds && (!TEX_read_dds_header(file, map, &dds_data, &info) || !info.has_mips)) return missing(nullptr);
        // This default stays for BMP and DDS files; the PNG reader receives the hint's address.
        layout_hint = 2;
        if (!dds) {
            // Readers round the image up unless tman_keep_size asks for the file's own size.
            const bool round_up = !(flags & tman_keep_size);
            int32_t read = 0;
            // A BMP is detected by "BM". If its read fails, the same bytes still get the PNG
            // signature test.
            if (start[0] == 'B' && start[1] == 'M') read = TEX_read_bmp(file, map, &owned, color_format, 0, round_up, &info);
            if (!read && png_sig_cmp(reinterpret_cast<png_const_bytep>(start), 0, 8) == 0) {
                // Rewinds the cursor in case the BMP attempt moved it.
                map.cursor = start;
                // Colour 4 reads with mode 2, colours 5 and 6 with mode 1, and every other colour
                // with mode 0.
                const int32_t mode = color == 4 ? 2 : (color == 5 || color == 6) ? 1 : 0;
                read = TEX_read_png(file, map, &owned, color_format, 0, round_up, mode, &info, &layout_hint);
            }
            if (!read) return missing(owned);
        }
        // Readers refuse such headers already; a side below 1 must not reach the scale.
        bool too_large = false;
        if (info.width > TEX_max_image_side) {
            MACIBM_alert("Too large a texture!", "Kestrion can't load this!", "", path, alert_texture, __FILE__, __LINE__);
            too_large = true;
        }
        if (info.height > TEX_max_image_side) {
            MACIBM_alert("Too large a texture!", "Kestrion can't load this!", "", path, alert_texture, __FILE__, __LINE__);
            too_large = true;
        }
        if (too_large || info.width < 1 || info.height < 1) return missing(owned);

        // A requested scale of 1 leaves the settings, flags and hardware limit to decide. r is the
        // reduction factor, so a scale of 0.25 gives r = 4.
        const float s = choose_scale(1.0f, info.width, info.height);
        float r = 1.0f / s;
        // DDS images are reduced by skipping whole stored levels, not by resampling.
        if (dds) {
            if (!is_pow2(info.width) || !is_pow2(info.height))
                MACIBM_alert("Error: the texture", path, "is DDS but its size is not power of 2.", "", alert_fatal, __FILE__,
                             __LINE__);
            // A 1024x1024 DDS with r = 4 skips the 1024 and 512 levels and starts at 256, leaving
            // r at 1. The loop also stops at 1x1.
            while (r > 1.0f && !(info.width == 1 && info.height == 1)) {
                dds_data += TEX_level_byte_size(info.pixel_format, info.width, info.height, 0);
                info.width = std::max(1, info.width / 2);
                info.height = std::max(1, info.height / 2);
                r *= 0.5f;
            }
            // The chain is copied from the chosen level into a heap buffer, because the mapping
            // belongs to `map`, which ends with this block while px is uploaded later.
            const int64_t bytes = info.byte_size();
            owned = static_cast<unsigned char*>(mem_alloc_retry(static_cast<size_t>(bytes)));
            if (!owned) return missing(nullptr);
            std::memcpy(owned, dds_data, static_cast<size_t>(bytes));
            // When TEX_flip_chain returns true, an opaque DXT1 chain is uploaded with the RGBA
            // DXT1 format instead.
            if (TEX_flip_chain(info, owned) && info.pixel_format == GL_COMPRESSED_RGB_S3TC_DXT1_EXT)
                info.pixel_format = GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
            // For DDS, the requested size becomes the chosen level's size, replacing the one
            // choose_scale set.
            requested_width = info.width;
            requested_height = info.height;
        } else {
            // The warning is suppressed by tman_keep_size or tman_quiet_npot.
            if ((!is_pow2(info.width) || !is_pow2(info.height)) && !(flags & (tman_keep_size | tman_quiet_npot))) {
                log_stream() << "WARNING: texture " << path << " has a size that is not a power of 2; it may not render correctly.\n";
                log_stream().flush();
            }
            if (!(flags & tman_keep_size)) {
                info.width = TEX_next_pow2(info.width);
                info.height = TEX_next_pow2(info.height);
            }
            // From here on the rows are treated as unpadded when the image is reduced or uploaded.
            info.row_padding = 0;
            // When the tunable is 0, the image gets a single in-place reduction by the integer
            // part of r, capped per axis by the image size. With r = 4, a 256x256 image becomes
            // 64x64.
            if (tv_textures_good_minify.value() == 0.0f) {
                if (r != 1.0f) {
                    const int32_t f = static_cast<int32_t>(r);
                    TEX_reduce_in_place(info, owned, std::min(f, info.width), std::min(f, info.height));
                }
            } else {
                // Otherwise the target size is the image size divided by r, at least 1 per side:
                // 1024x512 with r = 4 targets 256x128.
                const int32_t nw = std::max(1, static_cast<int32_t>(static_cast<float>(info.width) / r));
                const int32_t nh = std::max(1, static_cast<int32_t>(static_cast<float>(info.height) / r));
                info.has_mips = (flags & tman_mipmapped) ? 1 : 0;
                // k is the smallest power with 2^k >= q, so the chain starts at the target size: q
                // = 4 gives k = 2.
                const int32_t q = std::max(info.width / nw, info.height / nh);
                int32_t k = 0;
                while ((1 << k) < q) ++k;
                // A new buffer is built only when mips are wanted or a reduction is needed, and
                // only when the target is larger than 1x1.
                if ((info.has_mips || k > 0) && (nw > 1 || nh > 1)) {
                    // With mips this sizes every level from k down to 1x1; without them, level k
                    // alone. The last argument below matches: -1 for all levels, k for that level
                    // only.
                    const int64_t bytes = chain_bytes(info.pixel_format, info.width, info.height, k, info.has_mips != 0);
                    auto* chain = static_cast<unsigned char*>(mem_alloc_retry(static_cast<size_t>(bytes)));
                    if (!chain) return missing(owned);
                    TEX_build_mip_chain(info, static_cast<int32_t>(flags & (tman_mip_normal | tman_mip_plain)), owned, chain,
                                        k, info.has_mips ? -1 : k);
                    std::free(owned);
                    owned = chain;
                }
                info.width = nw;
                info.height = nh;
            }
        }
        // Array and 3D images hold their depth layers one above another, so each layer gets height
        // / depth rows; 256x1024 with depth 4 gives 256-row layers.
        info.height /= std::max(1, depth);
        px = owned;
    } else {
        // Each requested side must be at least 1 and, when the hardware limit is known, no larger
        // than it.
        for (int32_t v : {requested_width, requested_height})
            if (v < 1 || (caps.max_texture_size > 0 && v > caps.max_texture_size))
                assertion("Trying to create a texture either less than 1 or greater than the hw size!", path, "value:",
                          printf_string("%1.0f", static_cast<double>(v)), __LINE__);
        px = pixels;
        // The build takes ownership of any buffer that is not the scratch array and clears pixels,
        // so neither set_pixels nor the destructor frees it a second time.
        if (pixels != TEX_scratch_array.pixels) {
            owned = pixels;
            pixels = nullptr;
        }
        info.pixel_format = color_format;
        info.width = requested_width;
        info.height = requested_height;
        info.row_padding = 0;
        info.has_mips = buffer_has_mips;
    }

    // Alpha bleeding is applied only to RGBA file images that have no stored mips and no special
    // mip filter.
    if (source == TEX_source::file && info.pixel_format == GL_RGBA && !info.has_mips && px &&
        !(flags & (tman_mip_normal | tman_mip_plain)))
        TEX_bleed_alpha(info, px);
    if ((flags & tman_height_to_normal) && px) TEX_height_to_normal(px, info, 1.0f);

    // Formats.
    int32_t pixfmt = info.pixel_format;
    // BGRA and BGR data keep RGBA and RGB internal formats; depth data gets 24-bit depth storage.
    int32_t internal = pixfmt == GL_BGRA ? GL_RGBA : pixfmt == GL_BGR ? GL_RGB : pixfmt == GL_DEPTH_COMPONENT ? GL_DEPTH_COMPONENT24 : pixfmt;
    // The float, sRGB and integer conversions run in this order. An RGBA texture that is already
    // RGBA16F therefore matches none of the later cases.
    if (flags & tman_float) {
        switch (internal) {
            case GL_RED: internal = GL_R16F; break;
            case GL_ALPHA: internal = GL_ALPHA16F_ARB; break;
            case GL_RGB: internal = GL_RGB16F; break;
            case GL_RGBA: internal = GL_RGBA16F; break;
            case GL_RG: internal = GL_RG16F; break;
        }
    }
    if ((flags & tman_srgb) && caps.framebuffer_srgb) {
        if (internal == GL_RGB) internal = GL_SRGB;
        else if (internal == GL_RGBA) internal = GL_SRGB_ALPHA;
    }
    bool integer = false;
    // Integer textures also change the upload format to its *_INTEGER form. Any other internal
    // format leaves integer false and both formats unchanged.
    if (flags & tman_integer) {
        integer = true;
        switch (internal) {
            case GL_RED: internal = GL_R16I, pixfmt = GL_RED_INTEGER; break;
            case GL_ALPHA: internal = GL_ALPHA16I_EXT, pixfmt = GL_ALPHA_INTEGER_EXT; break;
            case GL_RGB: internal = GL_RGB16I, pixfmt = GL_RGB_INTEGER; break;
            case GL_RGBA: internal = GL_RGBA16I, pixfmt = GL_RGBA_INTEGER; break;
            case GL_RG: internal = GL_RG16I, pixfmt = GL_RG_INTEGER; break;
            default: integer = false;
        }
    }
    const bool compressed = !integer && is_dxt(pixfmt);
    if (flags & tman_sized) {
        if (internal == GL_RGB) internal = GL_RGB8;
        else if (internal == GL_RGBA) internal = GL_RGBA8;
    }
    const GLenum type = (flags & tman_float) ? GL_FLOAT : GL_UNSIGNED_BYTE;
    // The bytes per component, which scales each level's and each face's byte step for float data.
    const int64_t element = (flags & tman_float) ? 4 : 1;

    // Decisions.
    const bool on_gl = gl_thread();
    const bool mipmapped = (flags & tman_mipmapped) != 0;
    // A build after a missing file has the missing state's size and format but no
    // storage to update.
    const bool has_storage = gl_name.load() != 0 && gpu_size > 0;
    // Updating the existing storage with TexSubImage2D needs a loaded plain 2D texture on the GL
    // thread with the same format and size. It also needs no mips, no compression, no
    // tman_respecify, and sub-texture support. Anything else is specified afresh.
    const bool in_place = loaded.load() && has_storage && on_gl && target == GL_TEXTURE_2D && pixfmt == pixel_format &&
                          info.width == uploaded_width && info.height == uploaded_height && !mipmapped && !compressed &&
                          !(flags & tman_respecify) && caps.sub_texture;
    // Mips are wanted but the data holds only level 0, so each level is derived by halving the
    // buffer.
    const bool reduce_per_level = mipmapped && !info.has_mips;

    uploaded_width = info.width;
    uploaded_height = info.height;
    pixel_format = pixfmt;
    {
        // gpu_size is measured in the internal format, not the upload format. For compressed data
        // it is replaced by the driver's figure below.
        TEX_image_info sized = info;
        sized.pixel_format = internal;
        gpu_size = static_cast<int32_t>(sized.byte_size());
    }

    OGL_gl_table& gl = OGL_gl();
    // fill is the name uploaded into. Off the GL thread, a fresh name is generated so that the
    // name in use is not changed while it is drawn; the two are swapped at the end.
    uint32_t fill = gl_name.load();
    if (fill == 0) {
        gl.GenTextures(1, &fill);
        gl_name.store(fill);
    } else if (!on_gl) {
        gl.GenTextures(1, &fill);
    }
    TEX_bind_texture(target, fill, 0);

    int32_t w = info.width, h = info.height;
    const unsigned char* p = px;
    switch (target) {
        case GL_TEXTURE_2D_MULTISAMPLE:
            // Four samples, storage only, with fixed sample locations off.
            gl.TexImage2DMultisample(target, 4, internal, w, h, GL_FALSE);
            break;
        case GL_TEXTURE_2D_ARRAY:
            gl.TexImage3D(target, 0, internal, w, h, depth, 0, pixfmt, type, p);
            // When mipmapped, levels are allocated down to 1x1, each with the same pointer p.
            if (mipmapped)
                for (int32_t level = 1; !(w == 1 && h == 1); ++level) {
                    w = std::max(1, w / 2), h = std::max(1, h / 2);
                    gl.TexImage3D(target, level, internal, w, h, depth, 0, pixfmt, type, p);
                }
            break;
        case GL_TEXTURE_CUBE_MAP:
            // Each level holds six faces in +X, -X, +Y, -Y, +Z, -Z order, one after another in the
            // buffer. With no data, storage is only allocated.
            for (int32_t level = 0;; ++level) {
                const int64_t face = TEX_level_byte_size(pixfmt, w, h, 0) * element;
                for (int f = 0; f < 6; ++f) {
                    gl.TexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, level, internal, w, h, 0, pixfmt, type, p);
                    if (p) p += face;
                }
                // The loop stops when the width reaches 1, or after level 0 when the texture is
                // not mipmapped.
                if (w == 1 || !mipmapped) break;
                w = std::max(1, w / 2), h = std::max(1, h / 2);
            }
            break;
        case GL_TEXTURE_3D:
            gl.TexImage3D(target, 0, internal, w, h, depth, 0, pixfmt, type, p);
            break;
        default: {
            unsigned char* work = px;  // per-level reduction works in place on the build's buffer
            for (int32_t level = 0;; ++level) {
                const int64_t bytes = TEX_level_byte_size(pixfmt, w, h, 0) * element;
                if (in_place) {
                    // With no data, an in-place update has nothing to send.
                    if (p) gl.TexSubImage2D(target, level, 0, 0, w, h, pixfmt, type, p);
                } else if (compressed) {
                    gl.CompressedTexImage2D(target, level, pixfmt, w, h, 0, static_cast<GLsizei>(bytes), p);
                } else {
                    gl.TexImage2D(target, level, internal, w, h, 0, pixfmt, type, p);
                }
                if (w == 1 && h == 1) break;
                // With a stored chain, p moves past this level's bytes to the next, smaller level.
                if (info.has_mips && mipmapped) {
                    if (p) p += bytes;
                    w = std::max(1, w / 2), h = std::max(1, h / 2);
                } else if (reduce_per_level) {
                    if (work) {
                        TEX_image_info level_info;
                        level_info.pixel_format = pixfmt;
                        level_info.width = w;
                        level_info.height = h;
                        // Each axis is halved until it reaches 1: a 4x1 level becomes 2x1. The
                        // reducer writes the new size back into level_info.
                        TEX_reduce_in_place(level_info, work, w > 1 ? 2 : 1, h > 1 ? 2 : 1);
                        w = level_info.width, h = level_info.height;
                    } else {
                        // With no data, the smaller levels are only allocated.
                        w = std::max(1, w / 2), h = std::max(1, h / 2);
                    }
                } else {
                    // A single level: nothing is wanted below level 0.
                    break;
                }
            }
            break;
        }
    }

    if (compressed) {
        GLint is_compressed = 0;
        gl.GetTexLevelParameteriv(target, 0, GL_TEXTURE_COMPRESSED, &is_compressed);
        if (is_compressed) {
            GLint size = 0;
            gl.GetTexLevelParameteriv(target, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &size);
            // The driver's level-0 size is scaled by 1.33 when mipmapped, because a full chain
            // adds about a third.
            gpu_size = static_cast<int32_t>(size * (mipmapped ? 1.33 : 1.0));
        }
    }

    // Multisample and rectangle targets get no wrap or filter parameters.
    if (target != GL_TEXTURE_2D_MULTISAMPLE && target != GL_TEXTURE_RECTANGLE) {
        gl.TexParameteri(target, GL_TEXTURE_WRAP_S, (flags & tman_clamp_s) ? GL_CLAMP_TO_EDGE : GL_REPEAT);
        gl.TexParameteri(target, GL_TEXTURE_WRAP_T, (flags & tman_clamp_t) ? GL_CLAMP_TO_EDGE : GL_REPEAT);
        if (target == GL_TEXTURE_3D)
            gl.TexParameteri(target, GL_TEXTURE_WRAP_R, (flags & tman_clamp_t) ? GL_CLAMP_TO_EDGE : GL_REPEAT);
        if (caps.aniso_avail) gl.TexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, 1.0f);
        if (flags & tman_nearest) {
            gl.TexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            gl.TexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        } else {
            gl.TexParameteri(target, GL_TEXTURE_MIN_FILTER, mipmapped ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
            gl.TexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        }
        if (pixfmt == GL_DEPTH_COMPONENT) {
            // Depth textures compare against the reference value with LEQUAL, for shadow lookups.
            gl.TexParameteri(target, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
            gl.TexParameteri(target, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        }
    }

    // A worker thread unbinds its name and calls OGL_sync_gpu before the new name is published
    // below.
    if (!on_gl) {
        TEX_bind_texture(target, 0, 0);
        OGL_sync_gpu(caps);
    }
    // When a fresh name was filled, it replaces the old one, and the old name is deleted now or
    // queued.
    if (gl_name.load() != fill) delete_name_now_or_later(gl_name.exchange(fill));
    bool expected = false;
    // Sets loaded only if it is still false.
    loaded.compare_exchange_strong(expected, true);
    if (owned && owned != TEX_scratch_array.pixels) std::free(owned);
    return 1;
}
