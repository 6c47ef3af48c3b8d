/*
 * Test-side builders of image files: bmp and dds assemble headers by hand with chosen field
 * values, png writes a file from a png_recipe through libpng into a string, and decode_png reads
 * one back with libpng alone so a test can compare the program's decoder against it. libpng errors
 * jump back through setjmp, after which the writer returns an empty string and the reader an empty
 * decoded. alert_recorder swaps the message-box hook for one that collects texts in a static list
 * and puts the saved hooks back when it ends.
 */
#pragma once
// Image files the texture tests write themselves, and an alert recorder.
#include <png.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/utils/alert.h"

namespace textest {

using bytes = std::vector<unsigned char>;

// The value's bytes as held in memory.
inline std::string le16(uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); }
inline std::string le32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// A Windows bitmap: the two headers, then rows of B, G, R texels (given bottom row
// first, unpadded) padded to 4 bytes.
inline std::string bmp(int32_t width, int32_t height, const std::vector<bytes>& rows, int32_t offset = 54, uint16_t bits = 24,
                       uint32_t compression = 0) {
    std::string data;
    for (const bytes& r : rows) {
        std::string row(r.begin(), r.end());
        while (row.size() % 4) row.push_back('\0');
        data += row;
    }
    // File header: "BM", the whole file's size, a reserved zero and the offset of the texel data.
    std::string f = "BM" + le32(static_cast<uint32_t>(offset + data.size())) + le32(0) + le32(static_cast<uint32_t>(offset));
    // A 40-byte info header: width, height, one plane, bits per texel and compression.
    f += le32(40) + le32(static_cast<uint32_t>(width)) + le32(static_cast<uint32_t>(height)) + le16(1) + le16(bits) + le32(compression);
    f += le32(static_cast<uint32_t>(data.size())) + le32(2835) + le32(2835) + le32(0) + le32(0);
    // Resizing to offset zero-pads the headers, or cuts them short when offset is under 54, so a
    // test can place the texel data anywhere.
    f.resize(static_cast<size_t>(offset), '\0');
    return f + data;
}

// A DDS header (128 bytes) followed by `data` bytes of texels.
inline std::string dds(uint32_t pf_flags, const char* fourcc, uint32_t width, uint32_t height, uint32_t header_flags, uint32_t caps,
                       size_t data) {
    // Only the fields written below are set; all others stay zero. fourcc must point at 4 readable
    // bytes.
    std::string h(128, '\0');
    std::memcpy(&h[0], "DDS ", 4);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(&h[at], &v, 4); };
    put(4, 124);
    put(8, header_flags);
    put(12, height);
    put(16, width);
    put(76, 32);
    put(80, pf_flags);
    std::memcpy(&h[84], fourcc, 4);
    put(108, caps);
    // The texel data is one byte value repeated.
    return h + std::string(data, '\x5A');
}

struct png_recipe {
    int width = 1, height = 1, bit_depth = 8, color_type = PNG_COLOR_TYPE_RGB;
    // rows.size() / height gives each row's length, so rows must hold height equal rows.
    bytes rows;  // packed as libpng stores them, top row first
    std::vector<png_color> palette;
    bytes trns;
    std::vector<std::pair<std::string, std::string>> texts;
    double gamma = 0;  // 0: no gAMA chunk
    bool interlaced = false;
};

inline void png_append(png_structp png, png_bytep data, png_size_t n) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}

inline std::string png(const png_recipe& s) {
    std::string out;
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop i = png_create_info_struct(p);
    // libpng reports errors by jumping back here; the partial output is dropped and an empty
    // string returned.
    if (setjmp(png_jmpbuf(p))) {
        png_destroy_write_struct(&p, &i);
        return std::string();
    }
    png_set_write_fn(p, &out, png_append, nullptr);
    png_set_IHDR(p, i, s.width, s.height, s.bit_depth, s.color_type, s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!s.palette.empty()) png_set_PLTE(p, i, s.palette.data(), static_cast<int>(s.palette.size()));
    if (!s.trns.empty()) png_set_tRNS(p, i, s.trns.data(), static_cast<int>(s.trns.size()), nullptr);
    if (s.gamma) png_set_gAMA(p, i, s.gamma);
    // The text records point into the recipe's strings, which outlive the writing.
    std::vector<png_text> texts(s.texts.size());
    for (size_t k = 0; k < s.texts.size(); ++k) {
        texts[k].compression = PNG_TEXT_COMPRESSION_NONE;
        texts[k].key = const_cast<char*>(s.texts[k].first.c_str());
        texts[k].text = const_cast<char*>(s.texts[k].second.c_str());
    }
    if (!texts.empty()) png_set_text(p, i, texts.data(), static_cast<int>(texts.size()));
    png_write_info(p, i);
    const size_t row = s.rows.size() / s.height;
    std::vector<png_bytep> ptrs(s.height);
    for (int y = 0; y < s.height; ++y) ptrs[y] = const_cast<png_bytep>(s.rows.data() + row * y);
    // png_write_image handles the interlace passes itself, so rows are given whole either way.
    png_write_image(p, ptrs.data());
    png_write_end(p, i);
    png_destroy_write_struct(&p, &i);
    return out;
}

// A PNG file decoded by libpng alone: 8-bit rows top first, as stored, and its gAMA.
struct decoded {
    int width = 0, height = 0, color_type = -1;
    bytes rows;
    double gamma = 0;
};

inline void png_take(png_structp png, png_bytep data, png_size_t n) {
    auto* src = static_cast<std::pair<const std::string*, size_t>*>(png_get_io_ptr(png));
    // A read past the end raises a libpng error, which lands in the setjmp branch of decode_png.
    if (src->second + n > src->first->size()) png_error(png, "short");
    std::memcpy(data, src->first->data() + src->second, n);
    src->second += n;
}

inline decoded decode_png(const std::string& file) {
    decoded d;
    // The file paired with the read position that png_take advances.
    std::pair<const std::string*, size_t> src{&file, 0};
    png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop i = png_create_info_struct(p);
    if (setjmp(png_jmpbuf(p))) {
        png_destroy_read_struct(&p, &i, nullptr);
        return decoded();
    }
    png_set_read_fn(p, &src, png_take);
    png_read_info(p, i);
    d.width = static_cast<int>(png_get_image_width(p, i));
    d.height = static_cast<int>(png_get_image_height(p, i));
    d.color_type = png_get_color_type(p, i);
    // gamma stays 0 when the file has no gAMA chunk.
    png_get_gAMA(p, i, &d.gamma);
    png_read_update_info(p, i);
    // Taken after png_read_update_info so the row length matches what png_read_image writes.
    const size_t row = png_get_rowbytes(p, i);
    d.rows.resize(row * d.height);
    std::vector<png_bytep> ptrs(d.height);
    for (int y = 0; y < d.height; ++y) ptrs[y] = d.rows.data() + row * y;
    png_read_image(p, ptrs.data());
    png_destroy_read_struct(&p, &i, nullptr);
    return d;
}

// Records alerts (the texts joined by new lines) instead of showing them.
class alert_recorder {
public:
    // The whole hook set is saved before only message_box is replaced, and the list is cleared so
    // each recorder starts empty.
    alert_recorder() : m_saved(MACIBM_alert_hooks()) {
        texts().clear();
        // The lambda captures nothing and writes to the one static list shared by all recorders.
        MACIBM_alert_hooks().message_box = [](const std::string&, const std::string& text) { texts().push_back(text); };
    }
    // Puts back every hook as it was when the recorder was made.
    ~alert_recorder() { MACIBM_alert_hooks() = m_saved; }
    alert_recorder(const alert_recorder&) = delete;
    alert_recorder& operator=(const alert_recorder&) = delete;
    static std::vector<std::string>& texts() {
        static std::vector<std::string> t;
        return t;
    }

private:
    alert_hooks m_saved;
};

}  // namespace textest
