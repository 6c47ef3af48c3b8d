/*
 * Everything about a texture object except its build: construction from a file or a pixel buffer,
 * replacing pixels or path, binding through a per-context cache, the pool task entry and deletion,
 * plus the flag and colour lookups the build uses. A pool worker calls run, which builds, clears
 * loading and drops the reference the poster added. bind shows the placeholder until a build
 * stores content. Pixel buffers other than the scratch array belong to the object and are freed
 * when replaced, when a build takes them, or on destruction.
 */
#include "core/TEX/TEX_obj.h"

#include <cstdlib>

#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_gl.h"
#include "core/TEX/TEX_delete_queue.h"
#include "core/ui/MACIBM_threads.h"
#include "core/utils/alert.h"

TEX_scratch TEX_scratch_array;
std::atomic<uint32_t> TEX_placeholder_gl_name{0};

// At least 13 characters are required, so "scratch_array" itself matches.
bool TEX_is_scratch_name(const std::string& name) { return name.size() > 12 && name.compare(0, 13, "scratch_array") == 0; }

GLenum TEX_target_for_flags(tman_flags flags) {
    switch (flags & tman_target_mask) {
        case tman_target_3d: return GL_TEXTURE_3D;
        case tman_target_cube: return GL_TEXTURE_CUBE_MAP;
        case tman_target_array: return GL_TEXTURE_2D_ARRAY;
        case tman_target_multisample: return GL_TEXTURE_2D_MULTISAMPLE;
        // Target bits that match no kind fall back on bit 0x10: 0x50 and 0x70 give 3D, while 0x60
        // gives 2D.
        default: return (flags & 0x10) ? GL_TEXTURE_3D : GL_TEXTURE_2D;
    }
}

// Colours 1, 4 and 5, and any value not listed, are read as RGB.
int32_t TEX_format_for_color(uint32_t color) {
    switch (color) {
        case 0: return 0;
        case 2: case 6: return GL_RGBA;
        case 3: return GL_ALPHA;
        case 7: return GL_DEPTH_COMPONENT;
        case 8: return GL_BGRA;
        case 9: return GL_RED;
        case 10: return GL_RG;
        default: return GL_RGB;
    }
}

namespace {

// Rows of the per-context binding cache. -1 marks a target that TEX_bind_texture does not bind.
int cache_row(GLenum target) {
    switch (target) {
        case GL_TEXTURE_2D: return 0;
        case GL_TEXTURE_CUBE_MAP: return 1;
        case GL_TEXTURE_3D: return 2;
        case GL_TEXTURE_2D_ARRAY: return 3;
        case GL_TEXTURE_2D_MULTISAMPLE: return 4;
        case GL_TEXTURE_RECTANGLE: return 5;
        default: return -1;
    }
}

bool is_pow2(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

// GL objects may be deleted before the program's threads exist, and then only on
// the main thread.
bool on_gl_thread() { return !MACIBM_threads_ready() || MACIBM_is_main_thread(); }

}  // namespace

void TEX_bind_texture(GLenum target, uint32_t name, int32_t unit) {
    const int row = cache_row(target);
    if (row < 0 || unit < 0 || unit >= OGL_texture_units) return;
    OGL_gl_table& gl = OGL_gl();
    if (OGL_context* ctx = OGL_current_context()) {
        uint32_t& cached = ctx->texture_bindings[row][unit];
        // With a current context, binding a name that is already cached skips the GL call. Without
        // a context, the bind always goes through.
        if (cached == name) return;
        cached = name;
    }
    if (unit == 0) {
        gl.BindTexture(target, name);
        return;
    }
    // Other units are made active only for the bind, then unit 0 is made active again.
    gl.ActiveTexture(GL_TEXTURE0 + unit);
    gl.BindTexture(target, name);
    gl.ActiveTexture(GL_TEXTURE0);
}

TEX_obj::TEX_obj(tman_id id_, uint32_t gl_name_, const std::string& path_, int32_t depth_, tman_flags flags_,
                 tman_kind kind_)
    : path(path_),
      source(TEX_source::file),
      id(id_),
      depth(depth_),
      flags(flags_),
      kind(kind_),
      target(TEX_target_for_flags(flags_)) {
    gl_name.store(gl_name_);
}

TEX_obj::TEX_obj(tman_id id_, uint32_t gl_name_, tman_flags flags_, unsigned char* pixels_, int32_t width,
                 int32_t height, int32_t depth_, int32_t buffer_has_mips_, const std::string& name_)
    : path(name_),
      source(TEX_source::pixel_buffer),
      pixels(pixels_),
      buffer_has_mips(buffer_has_mips_),
      id(id_),
      requested_width(width),
      requested_height(height),
      depth(depth_),
      flags(flags_),
      kind(tman_kind::fatal),
      target(TEX_target_for_flags(flags_)) {
    gl_name.store(gl_name_);
    check_buffer_size();
}

void TEX_obj::check_buffer_size() const {
    // Only objects with no flags at all must have power-of-two sizes.
    if (flags == 0 && (!is_pow2(requested_width) || !is_pow2(requested_height)))
        MACIBM_alert("Error: texture buffer has non-power-of-2 dims", path, "", "", alert_fatal, __FILE__, __LINE__);
}

void TEX_obj::set_pixels(unsigned char* pixels_, int32_t width, int32_t height, int32_t depth_) {
    requested_width = width;
    requested_height = height;
    depth = depth_;
    // The previous buffer was taken over by the last build, or is the caller's to
    // replace; a buffer still held here is freed so that it does not leak.
    if (pixels && pixels != pixels_ && pixels != TEX_scratch_array.pixels) std::free(pixels);
    pixels = pixels_;
    // A pixel-buffer texture always treats a missing source as fatal.
    kind = tman_kind::fatal;
    check_buffer_size();
}

void TEX_obj::set_path(const std::string& path_, tman_kind kind_) {
    kind = kind_;
    if (path_ != path) path = path_;
}

void TEX_obj::bind(int32_t unit) {
    // A texture handled as missing is loaded but has gpu_size 0, so it shows the placeholder.
    const uint32_t name = (loaded.load() && gpu_size > 0) ? gl_name.load() : TEX_placeholder_gl_name.load();
    TEX_bind_texture(target, name, unit);
}

// loading is cleared only after the build has finished. The reference is dropped last, so the
// object stays held throughout the build.
int TEX_obj::run(int) {
    build();
    loading.store(false);
    references.fetch_sub(1);
    return 0;
}

TEX_obj::~TEX_obj() {
    uint32_t name = gl_name.load();
    // Follows the same rules as the build's name deletion: the placeholder is never deleted, and
    // off the GL thread the name is queued.
    if (name != 0 && name != TEX_placeholder_gl_name.load()) {
        if (on_gl_thread()) {
            OGL_gl().DeleteTextures(1, &name);
            if (OGL_current_context()) OGL_reset_texture_cache();
        } else if (TEX_delete_queue* q = TEX_get_delete_queue()) {
            TEX_delete_queue::push(q, name);
        }
    }
    if (pixels && pixels != TEX_scratch_array.pixels) std::free(pixels);
}
