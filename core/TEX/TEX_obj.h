#pragma once
// A texture object: one GL texture with where its pixels come from (a file or a
// pixel buffer), how it is made (its flags), what a missing file does (its kind),
// whether it has content yet and how many holders share it. The texture manager
// creates and deletes these; TEX_obj::build fills them.
#include <GL/gl.h>
#include <GL/glext.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "core/TEX/TEX_utils.h"
#include "core/thread/UTL_thread_pool.h"

using tman_id = int32_t;
using tman_flags = uint32_t;
// What a build does when a file texture cannot be read. Any value but silent and
// fatal writes the warning line, as warn does: 1, 2 and 5 and up are read the same.
enum class tman_kind : int32_t {
    silent = 0,  // nothing is reported
    warn = 3,    // "WARNING: we are missing the texture: " and the path, in the log
    fatal = 4,   // the missing-texture alert, which ends the program
};

// Where a texture's pixels come from.
enum class TEX_source : int32_t {
    pixel_buffer = 0,
    file = 1,
};

// Colour enum (bits 0-3 of the flags).
enum tman_color : uint32_t {
    tman_color_rgb = 1,
    tman_color_rgba = 2,
    tman_color_alpha = 3,
    tman_color_auto_alpha = 4,  // PNG channel mode 2
    tman_color_auto_rgb = 5,    // PNG channel mode 1
    tman_color_auto_rgba = 6,   // PNG channel mode 1
    tman_color_depth = 7,
    tman_color_bgra = 8,
    tman_color_red = 9,
    tman_color_rg = 10,
};

// Flag bits (bits 11 and 12 are the callers' own and not read here).
inline constexpr tman_flags tman_color_mask = 0xF;
inline constexpr tman_flags tman_target_mask = 0x70;
inline constexpr tman_flags tman_target_3d = 0x10;
inline constexpr tman_flags tman_target_cube = 0x20;
inline constexpr tman_flags tman_target_array = 0x30;
inline constexpr tman_flags tman_target_multisample = 0x40;
inline constexpr tman_flags tman_mip_normal = 0x80;
inline constexpr tman_flags tman_mip_plain = 0x100;
inline constexpr tman_flags tman_mipmapped = 0x200;
inline constexpr tman_flags tman_nearest = 0x400;
inline constexpr tman_flags tman_no_dds_first = 0x2000;
inline constexpr tman_flags tman_clamp_t = 0x4000;
inline constexpr tman_flags tman_clamp_s = 0x8000;
inline constexpr tman_flags tman_float = 0x10000;
inline constexpr tman_flags tman_integer = 0x20000;
inline constexpr tman_flags tman_srgb = 0x40000;
inline constexpr tman_flags tman_sized = 0x80000;
inline constexpr tman_flags tman_keep_size = 0x100000;
inline constexpr tman_flags tman_quiet_npot = 0x200000;
inline constexpr tman_flags tman_res_double = 0x400000;
inline constexpr tman_flags tman_res_half = 0x800000;
inline constexpr tman_flags tman_full_res = 0x1000000;
inline constexpr tman_flags tman_height_to_normal = 0x2000000;
inline constexpr tman_flags tman_respecify = 0x4000000;
inline constexpr tman_flags tman_invalid_bits = 0xF8000000;

// The shared scratch pixel buffer and the size of what it holds. Start-up points it
// at a 16 MiB static buffer; a texture whose pixels are this buffer never frees them.
struct TEX_scratch {
    unsigned char* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};
extern TEX_scratch TEX_scratch_array;
// A name whose first 13 characters are "scratch_array" takes its pixels from it.
bool TEX_is_scratch_name(const std::string& name);

// The GL name of the placeholder texture (id 4), bound for every texture without
// content; 0 until it exists. No texture object deletes it.
extern std::atomic<uint32_t> TEX_placeholder_gl_name;

// The GL target the flags' target kind stands for.
GLenum TEX_target_for_flags(tman_flags flags);
// The pixel format a colour enum is read and uploaded in; 0 for colour 0.
int32_t TEX_format_for_color(uint32_t color);

// Binds through the calling thread's texture-binding cache; units 0 to 15. Unit 0
// is the active unit again on return.
void TEX_bind_texture(GLenum target, uint32_t gl_name, int32_t unit);

class TEX_obj : public UTL_pool_task {
public:
    // A file texture.
    TEX_obj(tman_id id, uint32_t gl_name, const std::string& path, int32_t depth, tman_flags flags, tman_kind kind);
    // A pixel-buffer texture; it owns the pixels unless they are the scratch array.
    TEX_obj(tman_id id, uint32_t gl_name, tman_flags flags, unsigned char* pixels, int32_t width, int32_t height,
            int32_t depth, int32_t buffer_has_mips, const std::string& name);
    ~TEX_obj() override;
    TEX_obj(const TEX_obj&) = delete;
    TEX_obj& operator=(const TEX_obj&) = delete;

    // Builds the object and drops the reference its poster added.
    int run(int worker_index) override;
    const char* name() override { return path.c_str(); }

    void set_pixels(unsigned char* pixels, int32_t width, int32_t height, int32_t depth);
    void set_path(const std::string& path, tman_kind kind);
    void add_ref() { references.fetch_add(1); }
    bool has_refs() const { return references.load() > 0; }
    std::string get_name() const { return path; }
    // Binds the object's name when it has content, the placeholder otherwise.
    void bind(int32_t unit);

    // 1 when the object now has content, 0 when it was handled as missing.
    int32_t build();
    // The scale a file image of width x height is loaded at; sets the requested size.
    float choose_scale(float requested, int32_t width, int32_t height);

    std::string path;  // the file, or the name of a pixel-buffer texture
    TEX_source source = TEX_source::pixel_buffer;
    unsigned char* pixels = nullptr;
    int32_t buffer_has_mips = 0;
    tman_id id = 0;
    std::atomic<uint32_t> gl_name{0};
    int32_t requested_width = 0, requested_height = 0;
    int32_t uploaded_width = 0, uploaded_height = 0;
    int32_t depth = 1;
    int32_t gpu_size = 0;  // 0: no content
    int32_t pixel_format = GL_RGBA;
    tman_flags flags = 0;
    tman_kind kind = tman_kind::silent;
    GLenum target = GL_TEXTURE_2D;
    int32_t layout_hint = 0;
    std::atomic<bool> loaded{false};
    std::atomic<bool> loading{false};
    std::atomic<int32_t> references{1};

private:
    int32_t missing(unsigned char* owned);
    void check_buffer_size() const;
};
