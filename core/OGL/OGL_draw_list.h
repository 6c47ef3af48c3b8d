#pragma once
// The batched 2D draw list: callers reserve vertices (and indices) in two client-
// memory streams and set colour and texture; the list records commands and replays
// them when flushed. Text is queued in runs under layer numbers and drawn after the
// geometry of the same flush, one font batch per (font, colours, alpha). Main
// thread only.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/ui/gui_rect.h"

class OGL_font;
class TEX_obj;
struct OGL_context;
struct OGL_stream_buffer;

struct OGL_draw_command {
    enum : int32_t { bind_texture = 0, color = 1, modelview = 2, draw_arrays = 3, draw_elements = 4 };
    int32_t kind = 0;
    union {
        TEX_obj* texture = nullptr;
        float rgba[4];
        double matrix[16];  // column-major
        int32_t draw[3];    // mode, count, first vertex or first index
    };
};

struct OGL_text_key {
    OGL_font* font = nullptr;
    int32_t color = 0;
    float alpha = 0.0f;
    int32_t outline_color = 0;
    bool operator<(const OGL_text_key& o) const;
};

struct OGL_text_run {
    float x = 0.0f, y = 0.0f;
    float fixed_advance = 0.0f;
    float wrap_width = 0.0f;
    int32_t alignment = 0;
    std::string text;
};

class OGL_draw_list {
public:
    OGL_draw_list() { text_layers.reserve(2); }
    ~OGL_draw_list();
    OGL_draw_list(const OGL_draw_list&) = delete;
    OGL_draw_list& operator=(const OGL_draw_list&) = delete;

    void init_buffers(int32_t vertex_bytes, int32_t index_bytes);
    void free_buffers();

    // The caller writes n vertices of x, y, s, t floats at *out.
    void reserve_vertices(int mode, int32_t n, float** out);
    // Index values are the answer plus the caller's own 0-based vertex numbers.
    uint32_t reserve_indexed(int mode, int32_t n, int32_t m, float** out_vertices, uint32_t** out_indices);
    void set_rgba(float red, float green, float blue, float alpha);
    void set_color(int32_t color, float alpha);
    void set_texture(TEX_obj* texture);
    void set_scissor(float x, float y, float width, float height);
    void clear_scissor();
    void draw_text(int layer, OGL_font* font, int32_t color, int32_t outline_color, float x, float y,
                   const char* begin, const char* end, float fixed_advance, float wrap_width, int32_t alignment,
                   float alpha);
    void draw_text(int layer, OGL_font* font, int32_t color, int32_t outline_color, float x, float y,
                   const std::string& text, float fixed_advance, float wrap_width, int32_t alignment, float alpha) {
        draw_text(layer, font, color, outline_color, x, y, text.data(), text.data() + text.size(), fixed_advance,
                  wrap_width, alignment, alpha);
    }
    void reset_state();
    void flush();
    void flush_text();
    void submit(bool draw_text, bool forget_state);

    // A filled rounded rectangle: one fan of 44 vertices (11 per corner); no panel
    // offset.
    void fill_round_rect(const gui_rect& r, int32_t radius, int32_t color, float alpha);

    std::vector<std::map<OGL_text_key, std::vector<OGL_text_run>>> text_layers;
    OGL_context* context = nullptr;
    TEX_obj* current_texture = nullptr;
    float current_color[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    std::vector<OGL_draw_command> commands;
    int32_t scissor_state = -1;  // -1 forgotten, 0 off, 1 on
    float scissor_rect[4] = {0, 0, 0, 0};
    OGL_stream_buffer* vertex_stream = nullptr;
    OGL_stream_buffer* index_stream = nullptr;

private:
    void capture_matrix();
    void restart_streams();
};

// The toolkit's one list; its streams come from start-up.
OGL_draw_list& OGL_main_draw_list();
