#pragma once
// The text field: edits a copy of one text of its provider with the text-edit
// engine, drawn in one font inside a nine-slice frame. One scrolling line (mode 0),
// lines wrapped to the visible area (mode 1) or lines wrapped to the field's width
// inside a scrolling parent (mode 2). Main thread only.
#include <cstdint>
#include <string>

#include "core/GUI/gui_providers.h"
#include "core/GUI/gui_widget.h"
#include "core/OGL/OGLE.h"
#include "core/OGL/OGL_immediate.h"
#include "core/utils/UTL_messages.h"

class OGL_font;

// How wide a one-line field lays its text out before the engine would wrap it.
inline constexpr float gui_edit_one_line_width = 16777216.0f;

// The code point's UTF-8 bytes into out (at least 4 bytes); answers their count, 0
// for a negative code point, a surrogate or one above U+10FFFF, which have none.
int gui_utf8_encode(int32_t code_point, char* out);

// Whether typing the code point may reach the engine: printable code points and the
// engine's command bytes (1, 4, 8, 28 to 31); CR too when lines are allowed. NUL,
// other control bytes, 127 and code points without a UTF-8 form never do.
bool gui_edit_typed_allowed(int32_t code_point, bool multi_line);
// Pasted text without bytes that would be control characters in the field: only
// well-formed UTF-8 of printable code points is kept, plus CR and LF when lines
// are allowed.
std::string gui_edit_paste_filter(const std::string& text, bool multi_line);

// The widget and the engine both have a scroll_to: the engine's reaches the field
// under its own name, so the widget's (asked of it by others) keeps its meaning.
class gui_edit_text_engine : public OGLE {
public:
    void scroll_to(float offset_x, float offset_y) final { engine_scroll_to(offset_x, offset_y); }
    virtual void engine_scroll_to(float offset_x, float offset_y) = 0;
};

class gui_edit_text : public gui_widget, public gui_edit_text_engine, public UTL_listener {
public:
    gui_edit_text(int id, gui_text_provider* provider, OGL_font* font, gui_widget* parent, int live_update,
                  int display_mode, int minimum_width, int margin, const std::string& frame_image);
    ~gui_edit_text() override;

    // Widget operations.
    bool accepts_focus() override;
    bool key_char(int c, int k, int flags) override;
    void focus_lost() override;
    void get_text(std::string& out) override;
    void debug_describe(std::string& out, int) override;
    void draw(OGL_draw_list& dl, const gui_rect& bounds, const gui_rect& visible) override;
    gui_event_result mouse_down(float x, float y, int pointer, int clicks) override;
    gui_event_result mouse_drag(float x, float y, int pointer) override;
    gui_event_result cursor_at(float x, float y, int& cursor) override;
    void min_width(int& out) override;
    void min_height_for_width(int width, int& out) override;
    virtual void set_label(const std::string& label) { m_label = label; }
    virtual void draw_frame();
    const std::string& get_debug_label() const { return m_label; }

    // Engine operations.
    void get_view_rect(OGLE_rect& rect) override;
    void get_layout_rect(OGLE_rect& rect) override;
    void set_content_height(float height) override;
    void engine_scroll_to(float offset_x, float offset_y) override;
    void get_text(const char*& begin, const char*& end) override;
    void replace_text(int start, int end, const char* new_begin, const char* new_end) override;
    float line_height() override;
    float measure(const char* begin, const char* end) override;
    int fit(const char* begin, const char* end, float width) override;
    int fit_from_end(const char* begin, const char* end, float width) override;
    void draw_text(const char* begin, const char* end, float x, float y) override;
    void draw_selection(const OGLE_rect& rect) override;
    const char* word_end(const char* begin, const char* end) override;
    const char* next_char(const char* p) override;
    int next_position(int offset) override;
    int previous_position(int offset) override;

    using gui_widget::scroll_to;
    void receive(int64_t message, int64_t parameter, UTL_broadcaster* sender) override;

    // The field's own text, as edited.
    const std::string& text() const { return m_text; }
    bool has_focus() const { return gui_is_focused_leaf(this); }

    gui_text_provider* m_provider = nullptr;
    std::string m_frame_image;
    std::string m_label;
    std::string m_text;
    int m_display_mode = 0;
    OGL_font* m_font = nullptr;
    int m_minimum_width = 0;
    int m_content_height = 18;
    int m_scroll_offset = 0;
    int m_live_update = 0;
    int m_last_wrap_width = 0;
    int m_margin = 0;
    OGL_color_index m_caret_color = 29;
    OGL_color_index m_focused_text_color = 80;
    OGL_color_index m_unfocused_text_color = 80;
    OGL_color_index m_fourth_color = 80;
    OGL_color_index m_selection_color = 8;

private:
    // What the engine's last layout was made for: a frame that finds the same
    // text, font and layout rectangle need not lay the text out again.
    struct layout_key {
        uint64_t text_revision = 0;
        OGL_font* font = nullptr;
        float left = 0, right = 0, top = 0;
        bool operator==(const layout_key&) const = default;
    };
    layout_key current_layout_key();
    uint64_t m_text_revision = 0;
    layout_key m_laid_out{};
    bool m_laid_out_valid = false;

    // Replaces the whole text with the provider's.
    void reload_from_provider();
    void selected_bytes(std::string& out);
};
