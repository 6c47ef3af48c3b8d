#pragma once
// Image file readers for textures: uncompressed 24-bit BMP, the DDS header, and the
// entry that reads a BMP or PNG file into memory for other code. Readers fill a
// buffer laid out for GL: the bottom row first, rows optionally padded, the whole
// image optionally padded to powers of two (the image in the bottom-left corner).
// Headers are not trusted: a size outside 1..4096 or data past the file's end
// makes the image unreadable (answer 0) and nothing past the file is read.
#include <cstdint>
#include <string>

#include "core/TEX/TEX_utils.h"

class xmap;

// Largest width or height a texture file may have.
inline constexpr int32_t TEX_max_image_side = 4096;

// Reads the file at the map's read position. *pixels null: the reader allocates
// (mem_alloc_retry; freed with free) and stores the buffer; otherwise it writes into
// the given one. desired_format is GL_ALPHA, GL_RGB or GL_RGBA. row_width, when not
// 0, pads each row to that many texels. Answers 1 when the image was read.
int32_t TEX_read_bmp(const std::string& path, xmap& map, unsigned char** pixels, int32_t desired_format, int32_t row_width,
                     bool round_up, TEX_image_info* info);

// Describes a DDS file: format, size, whether the whole mip chain follows; data_start
// receives where the texels begin. Answers 1 when the header is accepted and the
// file holds the level (or chain) it describes.
int32_t TEX_read_dds_header(const std::string& path, xmap& map, const char** data_start, TEX_image_info* info);

// Maps the file and reads it as BMP, else as PNG (no rounding up, no layout hint);
// anything else, or a file that cannot be read, answers 0 quietly.
int32_t TEX_load_image_file(const std::string& path, unsigned char** pixels, int32_t desired_format, int32_t row_width,
                            int32_t png_channel_mode, TEX_image_info* info);
