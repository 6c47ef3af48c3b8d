#pragma once
// Fonts: FreeType faces tried in order, rasterised on demand into one growing
// glyph page per font, with the metrics, measuring and line layout that text
// drawing and the toolkit share. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/OGL/OGL_glyph.h"

class xmap;
class TEX_obj;
struct FT_FaceRec_;

struct OGL_font_face {
    float line_height = 0.0f;  // device pixels at the scaled size
    float descent = 0.0f;      // positive
    float ascent = 0.0f;
    FT_FaceRec_* face = nullptr;
    std::unique_ptr<xmap> map;  // null for a face read from a resource
    OGL_font_face();
    ~OGL_font_face();
    OGL_font_face(const OGL_font_face&) = delete;
    OGL_font_face& operator=(const OGL_font_face&) = delete;
};

struct OGL_glyph {
    int index = 0;                     // FreeType glyph index
    const OGL_font_face* face = nullptr;
    int box[4] = {0, 0, 0, 0};         // page pixels: left, bottom, right, top
    float offset_x = 0.0f, offset_y = 0.0f;  // box corner from the pen, device pixels
    float advance = 0.0f;              // device pixels
    int missing = 0;                   // non-zero: stands for an unavailable U+FFFD
};

// One glyph quad: corners lower-left, upper-left, upper-right, lower-right, each
// x, y, s, t.
struct OGL_glyph_quad {
    float v[4][4];
};

// Client-memory storage of glyph quads drawn as indexed triangles: quad q uses
// vertices 4q..4q+3 as triangles (4q, 4q+1, 4q+2) and (4q, 4q+2, 4q+3).
struct OGL_quad_batch {
    static constexpr int capacity = 128;
    float vertices[capacity * 4 * 4];  // x, y, s, t per vertex
    uint16_t indices[capacity * 6];
    int write = 0;  // floats written
    int count = 0;  // quads held
    OGL_quad_batch();
    // Appends one quad; answers true when the batch is then full and must be drawn.
    bool append(const OGL_glyph_quad& q);
    void reset() { write = count = 0; }
    // Draws the quads held (texture and program already set) and empties the batch.
    void flush();
};

// The one batch of glyph quads, made on first use.
OGL_quad_batch& OGL_font_quad_batch();

// One laid-out line of a drawn string: the bytes whose glyphs are drawn (empty for
// a line made by a line end), the snapped pen start and baseline, and the width.
struct OGL_text_line {
    const char* begin = nullptr;
    const char* end = nullptr;
    float pen_x = 0.0f;
    float baseline = 0.0f;
    float width = 0.0f;
};

class OGL_font {
public:
    explicit OGL_font(int preload_class);
    ~OGL_font();
    OGL_font(const OGL_font&) = delete;
    OGL_font& operator=(const OGL_font&) = delete;

    void init(const std::string& path, int effect_index, float effect_value, float line_factor, float size,
              float scale);
    void add_face(const std::string& path, float size);

    float ascent() const;
    float descent() const;
    float line_height() const;
    float line_advance() const;
    float text_height() const;
    float effect_margin() const;
    float centered_baseline(float y0, float y1) const;

    float measure(const char* begin, const char* end);
    float measure_string(const std::string& s) { return measure(s.data(), s.data() + s.size()); }
    const char* break_text(const char* begin, const char* end, float width, bool word_wrap);
    const char* fit_from_end(const char* begin, const char* end, float width);
    int count_lines_utf8(const char* begin, const char* end, float width);
    int count_lines(const std::string& s, float width) { return count_lines_utf8(s.data(), s.data() + s.size(), width); }
    // Advance in device pixels, rasterising the glyph on first use.
    float glyph(uint32_t code_point);

    // The lines a drawing of the range makes (alignment 0 left, 1 centred, 2 right;
    // a fixed advance of 0 is proportional); answers the baseline after the last
    // line. Coordinates are logical pixels, y up; `end` null runs to the zero.
    float layout(float x, float y, const char* begin, const char* end, float fixed_advance, float wrap_width,
                 int alignment, std::vector<OGL_text_line>* lines);
    // The quad of one glyph at the pen, turned clockwise by angle degrees about the
    // origin; answers the advance in logical pixels (tab: four spaces, no quad).
    float glyph_quad(uint32_t code_point, float pen_x, float y, float origin_x, float origin_y, float angle,
                     OGL_glyph_quad* quad, bool* has_quad);

    // Drawing (logical pixels, y up; colours are entries of the colour table).
    // Answers the baseline after the last line drawn.
    float draw_string_outlined(int32_t color, int32_t outline_color, float x, float y, const char* begin,
                               const char* end, float fixed_advance, float wrap_width, int alignment, float alpha,
                               float origin_x, float origin_y, float angle);
    float draw_string(int32_t color, float x, float y, const char* begin, const char* end, float fixed_advance,
                      float wrap_width, int alignment, float alpha, float origin_x, float origin_y, float angle) {
        return draw_string_outlined(color, color, x, y, begin, end, fixed_advance, wrap_width, alignment, alpha,
                                    origin_x, origin_y, angle);
    }
    // One line, up to its first line end and never wrapped, placed glyph for glyph
    // as draw_string places it; only the glyphs reaching into clip_left..clip_right
    // are sent, so a long scrolled line costs what shows of it.
    void draw_line_clipped(int32_t color, float x, float y, const char* begin, const char* end, float clip_left,
                           float clip_right, float alpha);
    // Brackets several drawings with one program and colour set-up; only the
    // outermost pair does the work.
    void begin_batch(int32_t color, int32_t outline_color, float alpha, bool depth_test);
    void end_batch();
    // Appends the glyph's quad to the batch; answers the advance in logical pixels.
    float draw_glyph(uint32_t code_point, float pen_x, float y, OGL_quad_batch& batch, float origin_x,
                     float origin_y, float angle);

    // Sends the page to the texture manager when glyphs were added since the last
    // upload; the texture is then page_texture().
    void upload_page();
    TEX_obj* page_texture() const { return m_page_texture; }

    // For tests and the drawing code.
    const OGL_glyph* find_glyph(uint32_t code_point);
    int page_width() const { return m_page_width; }
    int page_height() const { return m_page_height; }
    int bytes_per_pixel() const { return m_bytes_per_pixel; }
    const unsigned char* page_pixels() const { return m_page.get(); }
    bool page_dirty() const { return m_page_dirty != 0; }
    float scale() const { return m_scale; }
    const OGL_glyph_effect& effect() const { return m_effect; }
    const std::vector<std::unique_ptr<OGL_font_face>>& faces() const { return m_faces; }
    int batch_nesting() const { return m_batch_nesting; }
    size_t glyph_count() const { return m_glyphs.size(); }

private:
    void load_face(OGL_font_face& face, const std::string& path, float pixel_size, float shear);
    void reset_glyphs();
    bool grow_page(int rows);
    void warn_full();
    float advance_logical(uint32_t cp, float fixed_advance);
    int lines_in_segment(const char* begin, const char* end, float width);
    void begin_drawing(int32_t color, int32_t outline_color, float alpha, bool depth_test);
    void end_drawing();
    void bind_page();

    TEX_obj* m_page_texture = nullptr;
    int m_batch_nesting = 0;
    int m_page_width = 1024;
    int m_page_height = 0;
    int m_page_dirty = 0;
    int m_cursor_x = 1, m_cursor_y = 1;
    int m_shelf_height = 0;
    std::vector<std::unique_ptr<OGL_font_face>> m_faces;
    std::unordered_map<uint32_t, OGL_glyph> m_glyphs;
    struct free_deleter {
        void operator()(unsigned char* p) const;
    };
    std::unique_ptr<unsigned char, free_deleter> m_page;
    float m_scale = 1.0f;
    float m_size = 0.0f;
    OGL_glyph_effect m_effect{};
    float m_line_factor = 0.0f;
    int m_preload_class = 0;
    int m_bytes_per_pixel = 1;
    bool m_warned_full = false;
    std::string m_path;
};

class OGL_program_family;
// The program "font.glsl" (switches BORDER and SRGB), made on first use.
OGL_program_family& OGL_font_family();
void OGL_destroy_font_family();
// Selects the variant for a page of one or two channels with sRGB decoding, makes
// it current and points u_tex at unit 0; answers the variant's key.
uint64_t OGL_font_select_program(int two_channel);

// The toolkit's fonts by type (0 to 15), installed by the widget toolkit; null
// before that or for another type.
extern OGL_font* (*OGL_toolkit_font)(int font_type);

// Text on the toolkit's fonts: type 0 measures and breaks.
const char* OGL_text_break(const char* begin, const char* end, float width);
const char* OGL_text_fit_from_end(const char* begin, const char* end, float width);
float OGL_text_measure(const char* begin, const char* end);
// Type 0, or the bold type 1 for styles 1 to 4 (styles 2, 3 and 4 with a fixed
// advance of 6, 8 and 10); answers the baseline after the last line.
float OGL_text_draw(int32_t color, float x, float y, const char* text, float wrap_width, int style, int alignment,
                    float alpha);

// The page buffer's limit: the texture manager's shared upload buffer.
inline constexpr size_t OGL_font_page_limit = 16u * 1024u * 1024u;
