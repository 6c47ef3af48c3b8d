#pragma once
// PNG reading (from a mapped file, transformed to the GL pixel format asked for)
// and PNG writing, through libpng.
#include <png.h>

#include <cstdint>
#include <string>

#include "core/TEX/TEX_utils.h"

class xmap;

// The most the reader lets libpng allocate for one ancillary chunk (a text or colour
// profile chunk); the image data itself is read in pieces and has no such bound.
inline constexpr png_alloc_size_t TEX_png_chunk_max_bytes = 8 * 1024 * 1024;

// Reads the PNG at the map's read position; see TEX_read_bmp for the pixel
// arguments. desired_format is GL_ALPHA, GL_RGB, GL_RGBA or GL_RG. channel_mode 0
// keeps the desired format, 1 follows the file's alpha, 2 also gives GL_ALPHA for a
// grey file. layout_hint (may be null) receives the channel-layout hint: 2 plain, 3,
// 4 or 6 from a "comment" text chunk, 1 for a GL_ALPHA result. A missing signature is
// a failed assertion: callers test it first. A damaged file shows "PNG error!" and
// answers 0, with a buffer the reader allocated freed and *pixels cleared.
int32_t TEX_read_png(const std::string& path, xmap& map, unsigned char** pixels, int32_t desired_format, int32_t row_width,
                     bool round_up, int32_t channel_mode, TEX_image_info* info, int32_t* layout_hint);

// Writes the buffer (bottom row first) as a PNG whose top row is the buffer's last.
// Formats GL_ALPHA, GL_RGB, GL_RGBA. False when the file cannot be written; a
// partly written file is removed.
bool TEX_write_png(const std::string& path, const TEX_image_info& info, const unsigned char* pixels);
// GL_RGBA for 4 bytes per texel, GL_RGB otherwise; no row padding.
bool TEX_write_png_file(const std::string& path, int32_t width, int32_t height, int32_t bytes_per_texel,
                        const unsigned char* pixels);

// libpng callbacks; the error and I/O pointers are the reader's or writer's context.
void TEX_png_error(png_structp png, png_const_charp message);
void TEX_png_warning(png_structp png, png_const_charp message);
void TEX_png_read_data(png_structp png, png_bytep destination, png_size_t count);
// Null above TEX_png_chunk_max_bytes; below, mem_alloc_or_flag.
png_voidp TEX_png_malloc(png_structp png, png_alloc_size_t size);
