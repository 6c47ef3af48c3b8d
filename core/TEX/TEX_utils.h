#pragma once
// The description of an image in memory and the CPU work done on pixels before
// they reach GL: sizes, reductions, flips, alpha bleed, height-to-normal and mip
// chains. Nothing here touches GL state or allocates.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>

struct TEX_image_info {
    int32_t pixel_format = GL_RGBA;  // a GL enum
    int32_t width = 0;               // level 0
    int32_t height = 0;
    int32_t row_padding = 0;         // bytes after each row
    int32_t has_mips = 0;            // level 0 is followed by every level down to 1 x 1
    int32_t float_elements = 0;      // channels are 32-bit floats

    // Bytes of level 0, or of the whole chain when has_mips is set; 0 for a format
    // that has no size here. Counted in 64 bits: callers compare it with file sizes.
    int64_t byte_size() const;
};

// Bytes per texel (or per 4 x 4 block for compressed formats) and whether rows
// carry padding; 0 for an unknown format.
int32_t TEX_format_size(int32_t pixel_format, bool* padded = nullptr, bool* blocks = nullptr);
// Bytes of one level of w x h texels.
int64_t TEX_level_byte_size(int32_t pixel_format, int32_t width, int32_t height, int32_t row_padding);
// floor(log2(max(w, h))) + 1.
int32_t TEX_level_count(int32_t width, int32_t height);
// The smallest power of two at or above v (v >= 1).
int32_t TEX_next_pow2(int32_t v);

void TEX_reduce_in_place(TEX_image_info& info, unsigned char* pixels, int32_t factor_x, int32_t factor_y);
void TEX_bleed_alpha(const TEX_image_info& info, unsigned char* pixels);
void TEX_height_to_normal(unsigned char* pixels, const TEX_image_info& info, float slope_scale);

// Vertical flip of one image of total bytes; DXT1 answers 1 when a block uses the
// transparent mode.
int32_t TEX_flip_image(int32_t pixel_format, unsigned char* pixels, int32_t width, int32_t height, int64_t total_bytes);
int32_t TEX_flip_chain(const TEX_image_info& info, unsigned char* pixels);
void TEX_flip_dxt1_row(unsigned char* block, int32_t rows, int32_t* transparent);
void TEX_flip_dxt3_row(unsigned char* block, int32_t rows);
void TEX_flip_dxt5_row(unsigned char* block, int32_t rows);
void TEX_flip_dxt5_alpha(unsigned char* block, int32_t rows);

// Mip modes: the texture flags' bits 7 and 8.
enum : int32_t { TEX_mip_linear = 0, TEX_mip_normal = 0x80, TEX_mip_plain = 0x100 };

// Writes levels first to last (-1: the 1 x 1 level) of the source image into dst,
// tightly packed, level after level.
void TEX_build_mip_chain(const TEX_image_info& info, int32_t mip_mode, const void* src, void* dst, int32_t first, int32_t last);

// The chains TEX_build_mip_chain chooses from. Arguments: level-0 size, channels,
// element size, source row padding, source, destination, first and last level.
#define TEX_CHAIN_ARGS                                                                                              \
    int32_t width, int32_t height, int32_t channels, int32_t element_size, int32_t src_padding, const void *src, \
        void *dst, int32_t first, int32_t last
void TEX_box_chain_8x1(TEX_CHAIN_ARGS);
void TEX_box_chain_8x2(TEX_CHAIN_ARGS);
void TEX_box_chain_8x3(TEX_CHAIN_ARGS);
void TEX_box_chain_8x4(TEX_CHAIN_ARGS);
void TEX_normal_chain_8x3(TEX_CHAIN_ARGS);
void TEX_normal_chain_f32x3(TEX_CHAIN_ARGS);
void TEX_linear_chain_8x1(TEX_CHAIN_ARGS);
void TEX_linear_chain_8x3(TEX_CHAIN_ARGS);
void TEX_linear_chain_8x4(TEX_CHAIN_ARGS);
void TEX_normal_gloss_chain_8x4(TEX_CHAIN_ARGS);
void TEX_normal_gloss_chain_f32x4(TEX_CHAIN_ARGS);
#undef TEX_CHAIN_ARGS

// sRGB decoding for the linear-light chains.
float TEX_srgb_decode(float v);
