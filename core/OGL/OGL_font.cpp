/*
 * Draws text from FreeType faces through one glyph page per font. glyph() rasterises a code point
 * on first request, packs it onto shelves of a CPU-side page that grows by rows, and caches its
 * page box, pen offsets and advance. Measuring, breaking and layout also go through glyph(), so
 * all of a string's glyphs are on the page before bind_page uploads it as a texture. The glyph
 * quads are then appended to the shared quad batch and drawn with the "font.glsl" variant picked
 * in begin_drawing. Page and glyph metrics are device pixels; public results are logical units,
 * device pixels divided by m_scale.
 */
#include "core/OGL/OGL_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/OGL/OGL_clientstate.h"
#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_extensions.h"
#include "core/OGL/OGL_fixed.h"
#include "core/OGL/OGL_gl.h"
#include "core/OGL/OGL_immediate.h"
#include "core/OGL/OGL_shader.h"
#include "core/TEX/TEX_obj.h"
#include "core/TEX/tman.h"
#include "core/files/FILE_resources.h"
#include "core/files/FILE_utils.h"
#include "core/files/xmap.h"
#include "core/ui/MACIBM_screen.h"
#include "core/utils/TRN_translate.h"
#include "core/utils/UTL_utf8.h"
#include "core/utils/alert.h"
#include "core/utils/log.h"
#include "core/utils/mem_reserve.h"
#include "core/utils/tunables.h"

namespace {

// Shared by every font. It is created by whichever of init or load_face runs first and is not
// freed in this file.
FT_Library g_library = nullptr;

// Left to the exit handlers' end like the legacy family: the context is gone by then.
OGL_program_family* g_font_family = nullptr;
// Uniform 0, u_tex, is set to texture unit 0 by OGL_font_select_program.
const char* const font_uniforms[] = {"u_tex", "u_mvp_matrix", nullptr};
const OGL_variant_switch font_switches[] = {{"BORDER", 2}, {"SRGB", 2}, {nullptr, 0}};

// Coverage through a gamma curve whose exponent is 1.0.
struct coverage_table {
    // Entry i is 255 × (i/255)^1.0, truncated to an integer.
    unsigned char t[256];
    coverage_table() {
        for (int i = 0; i < 256; ++i) {
            const float x = static_cast<float>(i) / 255.0f;
            t[i] = static_cast<unsigned char>(static_cast<int>(255.0f * std::pow(x, 1.0f)));
        }
    }
};
const coverage_table g_coverage;

// cp_replacement is U+FFFD, the Unicode replacement character, which glyph() falls back to.
constexpr uint32_t cp_tab = 9, cp_lf = 10, cp_cr = 13, cp_space = 32, cp_replacement = 0xFFFD;
// Recorded as a glyph's missing code when no face could load it and no FreeType error was seen.
constexpr int missing_no_face = 17;

// Chinese and Japanese are written without spaces: a line may break between any two
// of their characters, except before a mark that never starts a line (closing
// punctuation, small kana, the long-vowel mark) or after one that never ends it.
bool is_cjk(uint32_t cp) {
    return (cp >= 0x2E80 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) ||
           (cp >= 0xFF00 && cp <= 0xFFEF) || (cp >= 0x20000 && cp <= 0x2FFFF);
}
bool never_starts_line(uint32_t cp) {
    static const char32_t marks[] =
        U"、。，．・：；？！ー）」』】〕〉》"
        U"〉〗〙ゝゞヽヾ々ぁぃぅぇぉっゃゅょ"
        U"ゎゕゖァィゥェォッャュョヮヵヶ％"
        U")]},.:;?!%";
    for (const char32_t* m = marks; *m; ++m)
        if (*m == cp) return true;
    return false;
}
bool never_ends_line(uint32_t cp) {
    static const char32_t marks[] = U"（「『【〔〈《〖〘([{";
    for (const char32_t* m = marks; *m; ++m)
        if (*m == cp) return true;
    return false;
}
// previous == 0 marks the start of a line, where no break is offered. Example: 'a' then '中' may
// break, but '中' then '。' may not, because '。' never starts a line.
bool cjk_break_before(uint32_t previous, uint32_t cp) {
    return previous != 0 && (is_cjk(previous) || is_cjk(cp)) && previous != cp_space && cp != cp_space &&
           !never_starts_line(cp) && !never_ends_line(previous);
}

// Counts page rows, not bytes. Each font keeps the tunable equal to the rows it holds: init and
// the destructor subtract the old height, and grow_page adds the difference.
void add_tex_mem(int rows) { tv_font_tex_mem.set_value(tv_font_tex_mem.value() + static_cast<float>(rows)); }

// A rendered glyph copy flipped so that row 0 is the bottom row.
struct flipped_bitmap {
    // view points into pixels, so the struct must stay where render_copy filled it for as long as
    // view is read.
    std::vector<unsigned char> pixels;
    OGL_coverage_bitmap view;
    OGL_glyph_box box;
};

bool render_copy(FT_Glyph& g, flipped_bitmap& out) {
    // The last argument destroys the outline glyph and leaves a bitmap glyph in g; the caller
    // still owns g and must call FT_Done_Glyph on it.
    if (FT_Glyph_To_Bitmap(&g, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0) return false;
    const FT_BitmapGlyph bg = reinterpret_cast<FT_BitmapGlyph>(g);
    const FT_Bitmap& b = bg->bitmap;
    const int w = static_cast<int>(b.width), rows = static_cast<int>(b.rows);
    out.pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(rows), 0);
    for (int r = 0; r < rows; ++r) {
        // Source rows are read top to bottom whatever the pitch's sign, and each is written to row
        // rows - 1 - r, so the copy runs bottom-up.
        const unsigned char* src = b.pitch >= 0 ? b.buffer + static_cast<ptrdiff_t>(r) * b.pitch
                                                : b.buffer + static_cast<ptrdiff_t>(rows - 1 - r) * -b.pitch;
        unsigned char* dst = out.pixels.data() + static_cast<size_t>(rows - 1 - r) * static_cast<size_t>(w);
        for (int c = 0; c < w; ++c) dst[c] = g_coverage.t[src[c]];
    }
    out.view = {out.pixels.data(), w, rows};
    // The box is in pixels relative to the pen, with y up: bitmap top minus the row count gives
    // the bottom edge.
    out.box = {bg->left, bg->top - rows, bg->left + w, bg->top};
    return true;
}

void fatal(const std::string& text1, const std::string& path, const std::string& text3, int line) {
    // The first and third texts are translated but the path is not. An empty third text stays
    // empty. Callers return right after this call.
    MACIBM_alert(TRN_translate(text1), path, text3.empty() ? std::string() : TRN_translate(text3), "", alert_fatal,
                 "core/OGL/OGL_font", line);
}

}  // namespace

OGL_quad_batch::OGL_quad_batch() {
    for (int q = 0; q < capacity; ++q) {
        // Quad q uses vertices 4q to 4q + 3 as two triangles. For example, quad 1 gives 4, 5, 6,
        // 4, 6, 7.
        const auto b = static_cast<uint16_t>(4 * q);
        const uint16_t six[6] = {b, static_cast<uint16_t>(b + 1), static_cast<uint16_t>(b + 2),
                                 b, static_cast<uint16_t>(b + 2), static_cast<uint16_t>(b + 3)};
        std::memcpy(indices + 6 * q, six, sizeof six);
    }
}

bool OGL_quad_batch::append(const OGL_glyph_quad& q) {
    // Appending to a full batch discards the quad.
    if (count >= capacity) return true;  // the caller skipped a flush: never write past
    // A quad is 16 floats: four corners of x, y, s, t.
    std::memcpy(vertices + write, q.v, sizeof q.v);
    write += 16;
    ++count;
    // Returns true as the batch becomes full, telling the caller to flush before the next append.
    return count == capacity;
}

void OGL_quad_batch::flush() {
    if (count == 0) return;
    // Buffer 0 on both targets: the draw reads this client memory.
    OGL_bind_client_arrays(this, 0, 0, vertices, 2, 0, 0, 2, 0);
    OGL_draw_elements(GL_TRIANGLES, count * 6, GL_UNSIGNED_SHORT, indices);
    reset();
}

OGL_quad_batch& OGL_font_quad_batch() {
    // Never destroyed by the exit handlers, like the stream batch.
    static OGL_quad_batch* b = new OGL_quad_batch;
    return *b;
}

OGL_font_face::OGL_font_face() = default;

OGL_font_face::~OGL_font_face() {
    // The face reads the bytes the map holds, so the face is ended before the map is closed.
    if (face) FT_Done_Face(face);
    if (map) map->close();
}

void OGL_font::free_deleter::operator()(unsigned char* p) const { std::free(p); }

OGL_font::OGL_font(int preload_class) : m_preload_class(preload_class) { m_glyphs.reserve(8); }

OGL_font::~OGL_font() {
    // Fonts normally live for the whole run; one that ends gives its rows back.
    add_tex_mem(-m_page_height);
    // The texture is released only if upload_page ever made one.
    if (m_page_texture) tman::release(m_page_texture);
}

void OGL_font::reset_glyphs() {
    // The cursor starts at (1, 1), and glyph() leaves one pixel after each glyph and between
    // shelves, so every glyph box has a blank gutter around it.
    m_page_height = 0;
    m_page_dirty = 0;
    m_glyphs.clear();
    m_glyphs.reserve(8);
    m_page.reset();
    // Removes every face; init adds the main face again right after this call.
    m_faces.clear();
    m_cursor_x = m_cursor_y = 1;
    m_shelf_height = 0;
    m_warned_full = false;
}

void OGL_font::init(const std::string& path, int effect_index, float effect_value, float line_factor, float size,
                    float scale) {
    m_size = size;
    m_scale = scale;
    // Out-of-range indices are clamped to the first or last effect rather than rejected.
    m_effect = OGL_glyph_effects[std::clamp(effect_index, 0, OGL_glyph_effect_count - 1)];
    m_effect.init(m_effect, effect_value, static_cast<int>(size * scale));
    m_line_factor = line_factor;
    // Two-channel effects use RG textures (2 bytes) where available and RGBA (4 bytes) otherwise;
    // one-channel effects use 1 byte.
    m_bytes_per_pixel = m_effect.two_channel ? (OGL_get_caps().texture_rg ? 2 : 4) : 1;
    m_path = path;
    if (!g_library && FT_Init_FreeType(&g_library) != 0) {
        g_library = nullptr;
        fatal("Unable to initialize freetype.", "", "", __LINE__);
        return;
    }
    // Must run before reset_glyphs zeroes m_page_height, or the tunable would keep this font's old
    // rows.
    add_tex_mem(-m_page_height);
    // The width grows with the size and the preload class. Example: size 12, scale 2, class 0
    // gives f = 240, so widths double 64 → 128 → 256. Class 1 gives 1536, which stops at the 1024
    // cap.
    const float k = m_preload_class == 0 ? 10.0f : m_preload_class == 1 ? 64.0f : 200.0f;
    const int f = static_cast<int>(size * scale * k);
    int w = 64;
    if (f > 1) {
        while (w < f && w < 1024) w *= 2;
    }
    m_page_width = w;
    reset_glyphs();
    add_face(path, size);
    // Class 0 preloads ASCII digits and punctuation; classes 1 and 2 preload all printable ASCII.
    // Any other class preloads nothing.
    if (m_preload_class == 0) {
        for (uint32_t c = 0; c <= 126; ++c)
            if (std::isdigit(static_cast<int>(c)) || std::ispunct(static_cast<int>(c))) glyph(c);
    } else if (m_preload_class == 1 || m_preload_class == 2) {
        for (uint32_t c = 0x20; c <= 0x7E; ++c) glyph(c);
    }
}

void OGL_font::add_face(const std::string& path, float size) {
    auto face = std::make_unique<OGL_font_face>();
    load_face(*face, path, size * m_scale, m_line_factor);
    // A face that failed to load is dropped. The order of m_faces is the search order in glyph(),
    // and the first face supplies the metrics.
    if (face->face) m_faces.push_back(std::move(face));
}

void OGL_font::load_face(OGL_font_face& rec, const std::string& path, float pixel_size, float shear) {
    if (!g_library && FT_Init_FreeType(&g_library) != 0) {
        g_library = nullptr;
        fatal("Unable to initialize freetype.", "", "", __LINE__);
        return;
    }
    const unsigned char* data = nullptr;
    size_t size = 0;
    std::string name = path;
    // Resource paths use bytes embedded in the program. Other paths are mapped and the map is kept
    // in rec, because FreeType reads the memory for as long as the face exists.
    if (FILE_strip_resource_prefix(name)) {
        const FILE_resource_bytes r = FILE_find_resource(name);
        data = r.data;
        size = r.size;
    } else {
        if (rec.map) rec.map->close();
        rec.map = std::make_unique<xmap>(path);
        if (rec.map->base) {
            data = reinterpret_cast<const unsigned char*>(rec.map->base);
            size = rec.map->size();
        }
    }
    if (!data) {
        fatal("Error: unable to make font from file", path, "(We could not open the file and read its contents.)",
              __LINE__);
        return;
    }
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(g_library, data, static_cast<FT_Long>(size), 0, &face) != 0) {
        fatal("Error: unable to make font from file", path, "(Free-type could not process the .ttf file.)", __LINE__);
        return;
    }
    // The size is in 26.6 fixed point at 72 dpi, so one point equals one device pixel.
    if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(pixel_size * 64.0f), 72, 72) != 0) {
        FT_Done_Face(face);
        fatal("Error: unable to set char size for font", path, "", __LINE__);
        return;
    }
    FT_Matrix m;
    m.xx = 0x10000;
    // 16.16 fixed point: the xy term slants x in proportion to y.
    m.xy = static_cast<FT_Fixed>(shear * 65536.0f);
    m.yx = 0;
    m.yy = 0x10000;
    FT_Set_Transform(face, &m, nullptr);
    rec.face = face;
    rec.line_height = static_cast<float>(face->size->metrics.height) / 64.0f;
    // FreeType's descender is negative; it is stored as a positive depth.
    rec.descent = -static_cast<float>(face->size->metrics.descender) / 64.0f;
    rec.ascent = static_cast<float>(face->size->metrics.ascender) / 64.0f;
}

// All three return -1 when no face loaded.
float OGL_font::ascent() const { return m_faces.empty() ? -1.0f : m_faces[0]->ascent / m_scale; }
float OGL_font::descent() const { return m_faces.empty() ? -1.0f : m_faces[0]->descent / m_scale; }
float OGL_font::line_height() const { return m_faces.empty() ? -1.0f : m_faces[0]->line_height / m_scale; }

float OGL_font::line_advance() const {
    // Example: ascent 9, descent 3, factor 1.2, no extra leading, so 10.8.
    return std::max(ascent(), descent()) * m_line_factor + static_cast<float>(m_effect.extra_leading) / m_scale;
}

float OGL_font::text_height() const {
    if (m_faces.empty()) return 0.0f;
    // Each part is rounded up separately. Example: ascent 9.3 and descent 2.4 give ceil(11.7) +
    // ceil(2.4) = 12 + 3 = 15.
    return std::ceil(ascent() + descent()) + std::ceil(descent());
}

float OGL_font::effect_margin() const { return static_cast<float>(m_effect.margin) / m_scale; }

float OGL_font::centered_baseline(float y0, float y1) const {
    const float m = (y0 + y1) / 2.0f;
    if (m_faces.empty()) return std::ceil(m);
    // The midpoint minus half the ascent, rounded up to a whole device pixel. Example: y0 0, y1
    // 20, ascent 10.25, scale 2: 10 - 5.125 = 4.875, then ceil(9.75) / 2 = 5.
    return std::ceil((m - ascent() / 2.0f) * m_scale) / m_scale;
}

void OGL_font::warn_full() {
    // Warns once per font until reset_glyphs clears the flag.
    if (m_warned_full) return;
    m_warned_full = true;
    log_stream() << "WARNING: the glyph page of the font " << m_path
                 << " is full; further characters are drawn as missing.\n";
    log_stream().flush();
}

// rows is the new total height, and callers pass only a height above m_page_height. If allocation
// fails, the old page is kept and false is returned.
bool OGL_font::grow_page(int rows) {
    const size_t row_bytes = static_cast<size_t>(m_page_width) * static_cast<size_t>(m_bytes_per_pixel);
    auto* p = static_cast<unsigned char*>(mem_alloc_retry(row_bytes * static_cast<size_t>(rows)));
    if (!p) return false;
    const size_t old = row_bytes * static_cast<size_t>(m_page_height);
    if (m_page) std::memcpy(p, m_page.get(), old);
    // Only the added rows are zeroed; the old rows are copied as they were.
    std::memset(p + old, 0, row_bytes * static_cast<size_t>(rows) - old);
    m_page.reset(p);
    add_tex_mem(rows - m_page_height);
    m_page_height = rows;
    return true;
}

float OGL_font::glyph(uint32_t cp) {
    // A tab advances as four spaces and has no entry of its own.
    if (cp == cp_tab) return 4.0f * glyph(cp_space);
    // Returns the cached advance in device pixels. Missing glyphs are cached too, with advance 0.
    if (auto it = m_glyphs.find(cp); it != m_glyphs.end()) return it->second.advance;

    OGL_font_face* from = nullptr;
    int last_error = missing_no_face;
    // The first face that both maps the code point and loads it wins. A load failure only records
    // its error and moves on to the next face.
    for (auto& f : m_faces) {
        const FT_UInt index = FT_Get_Char_Index(f->face, cp);
        if (index == 0) continue;
        const FT_Error e = FT_Load_Char(f->face, cp, FT_LOAD_TARGET_LIGHT);
        if (e != 0) {
            last_error = e;
            continue;
        }
        from = f.get();
        break;
    }

    flipped_bitmap text, stroke;
    bool stroked = false;
    FT_Fixed advance = 0;
    FT_UInt index = 0;
    bool ok = from != nullptr;
    if (ok) {
        const FT_GlyphSlot slot = from->face->glyph;
        index = slot->glyph_index;
        FT_Glyph g = nullptr;
        ok = FT_Get_Glyph(slot, &g) == 0;
        if (ok) {
            advance = g->advance.x;
            ok = render_copy(g, text);
            FT_Done_Glyph(g);
        }
        if (ok && m_effect.border_fraction > 0.0f) {
            FT_Glyph s = nullptr;
            FT_Stroker stroker = nullptr;
            if (FT_Get_Glyph(slot, &s) == 0) {
                if (FT_Stroker_New(g_library, &stroker) == 0) {
                    // The border width is border_fraction of the pixel size, in 26.6 fixed point;
                    // if stroking fails the glyph is drawn without a border.
                    FT_Stroker_Set(stroker, static_cast<FT_Fixed>(m_size * m_scale * 64.0f * m_effect.border_fraction),
                                   FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
                    if (FT_Glyph_Stroke(&s, stroker, 1) == 0) stroked = render_copy(s, stroke);
                    FT_Stroker_Done(stroker);
                }
                FT_Done_Glyph(s);
            }
        }
    }

    if (ok) {
        const OGL_glyph_box none{};
        const OGL_glyph_box box = m_effect.bounding_box(m_effect, text.box, stroked ? stroke.box : none);
        const int w = std::max(box.width(), 0), h = std::max(box.height(), 0);
        int cx = m_cursor_x, cy = m_cursor_y, shelf = m_shelf_height;
        // Shelf packing. Example: page width 256, cursor (250, 1), shelf 14, and a 10 × 12 box
        // does not fit, so it moves to (1, 16) on a new shelf of height 12, needing 28 rows.
        if (m_page_width < cx + w) {
            cx = 1;
            cy += shelf + 1;
            shelf = 0;
        }
        shelf = std::max(shelf, h);
        const int rows = cy + shelf;
        const size_t bytes = static_cast<size_t>(m_page_width) * static_cast<size_t>(rows) *
                             static_cast<size_t>(m_bytes_per_pixel);
        // A page never outgrows the upload buffer, and a box never the page's width.
        if (1 + w > m_page_width || bytes > OGL_font_page_limit || (rows > m_page_height && !grow_page(rows))) {
            warn_full();
            ok = false;
        } else {
            m_cursor_x = cx;
            m_cursor_y = cy;
            m_shelf_height = shelf;
            OGL_glyph rec;
            rec.index = static_cast<int>(index);
            rec.face = from;
            rec.box[0] = cx;
            rec.box[1] = cy;
            rec.box[2] = cx + w;
            rec.box[3] = cy + h;
            rec.offset_x = static_cast<float>(box.left);
            rec.offset_y = static_cast<float>(box.bottom);
            // FreeType's glyph advance is 16.16 fixed point.
            rec.advance = static_cast<float>(advance) / 65536.0f;
            m_glyphs.emplace(cp, rec);
            const int stride = m_page_width * m_bytes_per_pixel;
            // Row cy of the page, with rows counted from the bottom as in the flipped copies.
            unsigned char* dest = m_page.get() + static_cast<ptrdiff_t>(cy) * stride + cx * m_bytes_per_pixel;
            m_effect.render(m_effect, text.view, text.box.left - box.left, text.box.bottom - box.bottom,
                            stroked ? &stroke.view : nullptr, stroke.box.left - box.left,
                            stroke.box.bottom - box.bottom, dest, m_bytes_per_pixel, stride, w, h);
            m_cursor_x += w + 1;
            m_page_dirty = 1;
            return rec.advance;
        }
    }

    // The failed code point is not cached, so each later request searches the faces again before
    // falling back to the replacement glyph.
    if (cp != cp_replacement) return glyph(cp_replacement);
    OGL_glyph missing;
    // Only when the replacement glyph itself fails is a missing entry stored, with the last
    // FreeType error or missing_no_face.
    missing.missing = last_error != 0 ? last_error : missing_no_face;
    m_glyphs.emplace(cp, missing);
    return 0.0f;
}

const OGL_glyph* OGL_font::find_glyph(uint32_t cp) {
    // Rasterises on demand; a code point that fell back has no entry, so the replacement's entry
    // is returned instead.
    glyph(cp);
    if (auto it = m_glyphs.find(cp); it != m_glyphs.end()) return &it->second;
    if (auto it = m_glyphs.find(cp_replacement); it != m_glyphs.end()) return &it->second;
    return nullptr;
}

float OGL_font::measure(const char* begin, const char* end) {
    if (!begin || !end || begin >= end) return 0.0f;
    float widest = 0.0f, line = 0.0f;
    for (const char* p = begin; p < end; p = UTL_utf8_next(p, begin, end)) {
        const uint32_t cp = UTL_utf8_decode(p, end).code_point;
        if (cp == cp_lf) {
            // Each line is truncated to whole device pixels before the widest is kept. Example:
            // scale 2, line sum 21.6 gives 21, then 10.5 logical units.
            widest = std::max(widest, std::trunc(line));
            line = 0.0f;
            continue;
        }
        line += glyph(cp);
    }
    widest = std::max(widest, std::trunc(line));
    return widest / m_scale;
}

const char* OGL_font::break_text(const char* begin, const char* end, float width, bool word_wrap) {
    if (!begin || !end || begin >= end) return end;
    const float limit = width * m_scale;
    float sum = 0.0f;
    const char* space = nullptr;
    for (const char* p = begin; p < end; p = UTL_utf8_next(p, begin, end)) {
        const uint32_t cp = UTL_utf8_decode(p, end).code_point;
        sum += glyph(cp);
        if (sum > limit) {
            // With word wrap, the text breaks just after the last space, so the space stays on the
            // first line. Otherwise it breaks at the first character that overflows, which is
            // begin itself when even that character is too wide.
            if (word_wrap && space) return UTL_utf8_next(space, begin, end);
            return p;
        }
        if (cp == cp_space) space = p;
    }
    return end;
}

const char* OGL_font::fit_from_end(const char* begin, const char* end, float width) {
    if (!begin || !end || begin >= end) return end;
    const float limit = width * m_scale;
    float sum = 0.0f;
    // Returns the start of the longest suffix that fits, or end when not even the last character
    // fits.
    const char* fit = end;
    for (const char* p = end; p > begin;) {
        p = UTL_utf8_prev(p, begin, end);
        sum += glyph(UTL_utf8_decode(p, end).code_point);
        if (sum > limit) break;
        fit = p;
    }
    return fit;
}

int OGL_font::lines_in_segment(const char* begin, const char* end, float width) {
    // An empty segment still counts as one line.
    if (begin >= end) return 1;
    const float limit = width * m_scale;
    int count = 1;
    const char* start = begin;
    for (;;) {
        float sum = 0.0f;
        const char* next_start = nullptr;  // where the next line begins at the last break found
        const char* stop = nullptr;
        uint32_t previous = 0;
        for (const char* p = start; p < end; p = UTL_utf8_next(p, begin, end)) {
            const uint32_t cp = UTL_utf8_decode(p, end).code_point;
            // A break after a space or before a CJK break point is remembered; the latest one
            // found wins.
            if (cp == cp_space) next_start = UTL_utf8_next(p, begin, end);
            else if (p > start && cjk_break_before(previous, cp)) next_start = p;
            sum += glyph(cp);
            if (sum > limit) {
                stop = p;
                break;
            }
            previous = cp;
        }
        if (!stop) return count;
        const char* next = next_start ? next_start : stop;
        // When no break moves forward, one character is forced onto the line so the count always
        // advances.
        if (next <= start) next = UTL_utf8_next(start, begin, end);
        if (next >= end) return count;
        start = next;
        ++count;
    }
}

int OGL_font::count_lines_utf8(const char* begin, const char* end, float width) {
    if (!begin || !end) return 0;
    if (begin >= end) return 1;
    int lines = 0;
    const char* piece = begin;
    for (const char* p = begin; p < end; p = UTL_utf8_next(p, begin, end)) {
        const uint32_t cp = UTL_utf8_decode(p, end).code_point;
        // Both CR and LF end a segment. A trailing line end adds no empty line. Example: "ab\ncd"
        // gives 2 when each half fits.
        if (cp == cp_cr || cp == cp_lf) {
            lines += lines_in_segment(piece, p, width);
            piece = p + 1;
        }
    }
    if (piece < end) lines += lines_in_segment(piece, end, width);
    return lines;
}

float OGL_font::advance_logical(uint32_t cp, float fixed_advance) {
    // Rasterised even under a fixed advance, so the page uploaded before the line
    // already holds every glyph the line draws.
    const float a = glyph(cp) / m_scale;
    return fixed_advance != 0.0f ? fixed_advance : a;
}

float OGL_font::layout(float x, float y, const char* begin, const char* end, float fixed_advance, float wrap_width,
                       int alignment, std::vector<OGL_text_line>* lines) {
    if (!begin) return y;
    if (!end) end = begin + std::strlen(begin);
    const char* start = begin;
    while (start < end) {
        // Scan one line, remembering where it may break.
        float width = 0.0f;
        const char* candidate = nullptr;
        float candidate_width = 0.0f;
        const char* stopped = nullptr;
        uint32_t previous = 0;
        const char* p = start;
        for (; p < end; p = UTL_utf8_next(p, begin, end)) {
            const uint32_t cp = UTL_utf8_decode(p, end).code_point;
            if (cp == cp_cr || cp == cp_lf) {
                candidate = p;
                candidate_width = width;
                stopped = p;
                break;
            }
            // Breaks may come before a space, after '/' or '\\', or at a CJK break point.
            if (cp == cp_space || previous == '/' || previous == '\\' || (p > start && cjk_break_before(previous, cp))) {
                candidate = p;
                candidate_width = width;
            }
            const float a = advance_logical(cp, fixed_advance);
            // Compares in logical units, as wrap_width is.
            if (width + a > wrap_width) {
                stopped = p;
                break;
            }
            width += a;
            previous = cp;
        }
        const char* line_end;
        const char* resume;
        const uint32_t first = UTL_utf8_decode(start, end).code_point;
        if (first == cp_cr || first == cp_lf) {
            line_end = start;
            width = 0.0f;
        } else if (stopped == start) {
            line_end = UTL_utf8_next(start, begin, end);
            width = 0.0f;
        } else if (!stopped) {
            line_end = end;
        } else if (candidate && candidate > start) {
            line_end = candidate;
            width = candidate_width;
        } else {
            line_end = stopped;
        }
        float pen = x;
        // Alignment 1 centres on x and 2 right-aligns to x; any other value is left-aligned. The
        // pen is then floored to a whole device pixel.
        if (alignment == 1)
            pen = std::floor((x - width / 2.0f) * m_scale) / m_scale;
        else if (alignment == 2)
            pen = x - width;
        pen = std::floor(pen * m_scale) / m_scale;
        const float baseline = std::floor(y * m_scale) / m_scale;
        if (lines) lines->push_back({start, line_end, pen, baseline, width});
        if (wrap_width > 0.0f && wrap_width < 9999.0f) y -= line_height();
        // Next line: one line end is consumed; otherwise spaces are skipped.
        const uint32_t at = line_end < end ? UTL_utf8_decode(line_end, end).code_point : 0;
        if (line_end < end && (at == cp_cr || at == cp_lf)) {
            // CR and LF are single UTF-8 bytes, so one byte is skipped. Only ASCII spaces are
            // skipped after a wrapped line.
            resume = line_end + 1;
        } else {
            resume = line_end;
            while (resume < end && *resume == ' ') ++resume;
        }
        start = resume;
    }
    return y;
}

float OGL_font::glyph_quad(uint32_t cp, float pen_x, float y, float origin_x, float origin_y, float angle,
                           OGL_glyph_quad* quad, bool* has_quad) {
    *has_quad = false;
    // A tab returns four space advances and yields no quad.
    if (cp == cp_tab) return 4.0f * glyph(cp_space) / m_scale;
    const OGL_glyph* g = find_glyph(cp);
    if (!g || g->missing) return 0.0f;
    const float x0 = pen_x + g->offset_x / m_scale, y0 = y + g->offset_y / m_scale;
    const float x1 = x0 + static_cast<float>(g->box[2] - g->box[0]) / m_scale;
    const float y1 = y0 + static_cast<float>(g->box[3] - g->box[1]) / m_scale;
    // Texture coordinates are fractions of the page as it is now, so the page must not grow before
    // this quad is drawn. A height of at least 1 avoids division by zero.
    const float pw = static_cast<float>(m_page_width), ph = static_cast<float>(std::max(m_page_height, 1));
    const float s0 = static_cast<float>(g->box[0]) / pw, s1 = static_cast<float>(g->box[2]) / pw;
    const float t0 = static_cast<float>(g->box[1]) / ph, t1 = static_cast<float>(g->box[3]) / ph;
    // Corners run bottom-left, top-left, top-right, bottom-right with y up.
    const float corners[4][4] = {{x0, y0, s0, t0}, {x0, y1, s0, t1}, {x1, y1, s1, t1}, {x1, y0, s1, t0}};
    // Degrees to radians. A positive angle turns the quad clockwise about (origin_x, origin_y):
    // for example, at 90° the offset (1, 0) becomes (0, -1).
    const float r = angle * 0.017453294f;
    const float c = std::cos(r), s = std::sin(r);
    for (int i = 0; i < 4; ++i) {
        const float dx = corners[i][0] - origin_x, dy = corners[i][1] - origin_y;
        // Clockwise with y up.
        quad->v[i][0] = origin_x + dx * c + dy * s;
        quad->v[i][1] = origin_y - dx * s + dy * c;
        quad->v[i][2] = corners[i][2];
        quad->v[i][3] = corners[i][3];
    }
    *has_quad = true;
    return g->advance / m_scale;
}

void OGL_font::upload_page() {
    if (!m_page_dirty) return;
    // The flag is cleared first, so a page too large for the scratch buffer is not uploaded again
    // until another glyph marks it dirty.
    m_page_dirty = 0;
    const size_t bytes = static_cast<size_t>(m_page_width) * static_cast<size_t>(m_page_height) *
                         static_cast<size_t>(m_bytes_per_pixel);
    if (!TEX_scratch_array.pixels || bytes > TEX_scratch_array_bytes) return;
    std::memcpy(TEX_scratch_array.pixels, m_page.get(), bytes);
    if (m_page_texture) tman::release(m_page_texture);
    // The flags depend on whether RG textures exist and on whether the effect has two channels;
    // bit 24 is set in every case.
    tman_flags flags = OGL_get_caps().texture_rg ? 0x10E809u + static_cast<tman_flags>(m_effect.two_channel)
                                                 : 0x10E802u + (m_effect.two_channel ? 0u : 1u);
    flags |= 1u << 24;
    m_page_texture = tman::create_dynamic(flags, TEX_scratch_array.pixels, m_page_width, m_page_height, 1, 0, "fontmgr");
}

OGL_program_family& OGL_font_family() {
    if (!g_font_family)
        g_font_family = new OGL_program_family("font.glsl", nullptr, "font.glsl", font_uniforms, nullptr,
                                               OGL_standard_attributes, font_switches, nullptr);
    return *g_font_family;
}

void OGL_destroy_font_family() {
    delete g_font_family;
    g_font_family = nullptr;
}

uint64_t OGL_font_select_program(int two_channel) {
    OGL_program_family& f = OGL_font_family();
    // Switch values in font_switches order: BORDER follows the effect and SRGB is always 1.
    const int32_t values[] = {two_channel ? 1 : 0, 1};
    const uint64_t key = f.variant_key(values);
    f.select(key);
    f.set_uniform_int(key, 0, 0);
    return key;
}

void OGL_font::begin_drawing(int32_t color, int32_t outline_color, float alpha, bool depth_test) {
    OGL_font_select_program(m_effect.two_channel);
    OGL_context* ctx = OGL_current_context();
    // font.glsl writes premultiplied colour.
    OGL_enable_blend(1);
    OGL_set_blend_mode(2);
    // Depth writes are always off for text; only the depth test follows the flag.
    OGL_set_depth(ctx, depth_test ? 0 : 1, 1);
    const float* c = OGL_color_table[color];
    // Colours are indices into OGL_color_table; alpha above 0.99 draws opaque.
    if (alpha > 0.99f)
        gui_set_color_opaque(c[0], c[1], c[2]);
    else
        gui_set_color(c[0], c[1], c[2], alpha);
    // The outline colour is zero unless the effect has two channels and the two colour indices
    // differ.
    if (m_effect.two_channel && outline_color != color) {
        const float* o = OGL_color_table[outline_color];
        OGL_gl().VertexAttrib4f(10, o[0], o[1], o[2], alpha);
    } else {
        OGL_gl().VertexAttrib4f(10, 0.0f, 0.0f, 0.0f, 0.0f);
    }
    // Any quads left in the shared batch are dropped, not drawn.
    OGL_font_quad_batch().reset();
    // The outline colour is attribute 10's constant value: its array must be off.
    if (m_effect.two_channel && (ctx->attrib_mask & 8) != 0) {
        OGL_gl().DisableVertexAttribArray(10);
        ctx->attrib_mask &= ~8;
        ctx->layout_source = nullptr;  // the layout that had it on applies itself again
    }
}

void OGL_font::end_drawing() {
    OGL_font_quad_batch().flush();
    // Blending stays enabled; only the blend mode is reset.
    OGL_set_blend_mode(0);
}

void OGL_font::begin_batch(int32_t color, int32_t outline_color, float alpha, bool depth_test) {
    // Only the outermost begin sets up the program, colour and state, so the colour of nested
    // begins is ignored.
    if (m_batch_nesting++ == 0) begin_drawing(color, outline_color, alpha, depth_test);
}

void OGL_font::end_batch() {
    // An unmatched end is ignored rather than driving the counter negative.
    if (m_batch_nesting > 0 && --m_batch_nesting == 0) end_drawing();
}

void OGL_font::bind_page() {
    // Quads still held were placed on the page as it was: they are drawn with its
    // texture before a grown page replaces it.
    OGL_quad_batch& b = OGL_font_quad_batch();
    if (m_page_dirty && b.count > 0) b.flush();
    upload_page();
    // With no texture yet, nothing is bound and the previous binding stays.
    if (m_page_texture) m_page_texture->bind(0);
}

float OGL_font::draw_glyph(uint32_t cp, float pen_x, float y, OGL_quad_batch& batch, float origin_x, float origin_y,
                           float angle) {
    OGL_glyph_quad q;
    bool has = false;
    const float a = glyph_quad(cp, pen_x, y, origin_x, origin_y, angle, &q, &has);
    // The batch is flushed as soon as it fills, so the next append always has room.
    if (has && batch.append(q)) batch.flush();
    return a;
}

float OGL_font::draw_string_outlined(int32_t color, int32_t outline_color, float x, float y, const char* begin,
                                     const char* end, float fixed_advance, float wrap_width, int alignment,
                                     float alpha, float origin_x, float origin_y, float angle) {
    if (!begin) return y;
    if (!end) end = begin + std::strlen(begin);
    if (begin >= end) return y;
    // The panel offset is added on the way in and removed from the returned y, so callers work in
    // their own coordinates.
    const float ox = MACIBM_screen().panel_offset_x, oy = MACIBM_screen().panel_offset_y;
    x += ox;
    y += oy;
    // Outside a batch each call sets up and tears down its own drawing, with the depth test off.
    if (m_batch_nesting == 0) begin_drawing(color, outline_color, alpha, false);
    std::vector<OGL_text_line> lines;
    const float after = layout(x, y, begin, end, fixed_advance, wrap_width, alignment, &lines);
    // The layout rasterised every glyph of the string: one upload covers its lines.
    bind_page();
    OGL_quad_batch& batch = OGL_font_quad_batch();
    for (const OGL_text_line& line : lines) {
        float pen = line.pen_x;
        for (const char* p = line.begin; p < line.end; p = UTL_utf8_next(p, begin, end)) {
            const float a =
                draw_glyph(UTL_utf8_decode(p, end).code_point, pen, line.baseline, batch, origin_x, origin_y, angle);
            // Uses the same advances as layout, so the drawn glyphs match the measured lines.
            pen += fixed_advance != 0.0f ? fixed_advance : a;
        }
    }
    if (m_batch_nesting == 0) end_drawing();
    return after - oy;
}

void OGL_font::draw_line_clipped(int32_t color, float x, float y, const char* begin, const char* end,
                                 float clip_left, float clip_right, float alpha) {
    if (!begin || !end || begin >= end) return;
    const float ox = MACIBM_screen().panel_offset_x, oy = MACIBM_screen().panel_offset_y;
    const float left = clip_left + ox, right = clip_right + ox;
    // A glyph's box may reach a little past its advance on either side.
    const float slack = line_height() + effect_margin();
    const float start = std::floor((x + ox) * m_scale) / m_scale;
    // First the pens, with every glyph they pass rasterised, so that the page has
    // stopped growing before any quad takes its coordinates: the same advances,
    // added in the same order, as the drawn string's glyph quads answer.
    float pen = start, first_pen = 0.0f;
    const char* first = nullptr;
    const char* stop = begin;
    for (; stop < end; stop = UTL_utf8_next(stop, begin, end)) {
        const uint32_t cp = UTL_utf8_decode(stop, end).code_point;
        // Drawing stops at the first line end, or once the pen is past the right edge plus the
        // slack.
        if (cp == cp_cr || cp == cp_lf || pen > right + slack) break;
        float a = 0.0f;
        if (cp == cp_tab) {
            a = 4.0f * glyph(cp_space) / m_scale;
        } else {
            const OGL_glyph* g = find_glyph(cp);
            a = g && !g->missing ? g->advance / m_scale : 0.0f;
        }
        // The first character whose advance reaches past the left edge, within the slack, starts
        // the drawing.
        if (!first && pen + a + slack > left) {
            first = stop;
            first_pen = pen;
        }
        pen += a;
    }
    if (!first) return;
    const float baseline = std::floor((y + oy) * m_scale) / m_scale;
    if (m_batch_nesting == 0) begin_drawing(color, color, alpha, false);
    bind_page();
    OGL_quad_batch& batch = OGL_font_quad_batch();
    pen = first_pen;
    for (const char* p = first; p < stop; p = UTL_utf8_next(p, begin, stop)) {
        OGL_glyph_quad q;
        bool has = false;
        const float a = glyph_quad(UTL_utf8_decode(p, stop).code_point, pen, baseline, 0.0f, 0.0f, 0.0f, &q, &has);
        // Only quads whose x range overlaps the clip range are kept, tested on the right edge of
        // corner 2 and the left edge of corner 0 of the unrotated quad.
        if (has && q.v[2][0] > left && q.v[0][0] < right && batch.append(q)) batch.flush();
        pen += a;
    }
    if (m_batch_nesting == 0) end_drawing();
}

// Supplies the font for each type to the free functions below. While it is null, they return their
// defaults and draw nothing.
OGL_font* (*OGL_toolkit_font)(int font_type) = nullptr;

namespace {

OGL_font* toolkit_font(int type) { return OGL_toolkit_font ? OGL_toolkit_font(type) : nullptr; }

}  // namespace

const char* OGL_text_break(const char* begin, const char* end, float width) {
    OGL_font* f = toolkit_font(0);
    // With no font, the whole text counts as fitting.
    return f ? f->break_text(begin, end, width, false) : end;
}

const char* OGL_text_fit_from_end(const char* begin, const char* end, float width) {
    OGL_font* f = toolkit_font(0);
    return f ? f->fit_from_end(begin, end, width) : end;
}

float OGL_text_measure(const char* begin, const char* end) {
    OGL_font* f = toolkit_font(0);
    return f ? f->measure(begin, end) : 0.0f;
}

float OGL_text_draw(int32_t color, float x, float y, const char* text, float wrap_width, int style, int alignment,
                    float alpha) {
    if (!text || !*text) return y;
    // Styles 1 to 4 use font type 1. Styles 2, 3 and 4 draw with fixed advances of 6, 8 and 10
    // logical units; style 1 and any other style use proportional advances.
    OGL_font* f = toolkit_font(style >= 1 && style <= 4 ? 1 : 0);
    if (!f) return y;
    const float advance = style == 2 ? 6.0f : style == 3 ? 8.0f : style == 4 ? 10.0f : 0.0f;
    return f->draw_string(color, x, y, text, nullptr, advance, wrap_width, alignment, alpha, 0.0f, 0.0f, 0.0f);
}
