#pragma once
// The editing core of a text field: selection, caret, line wrapping, key commands
// and drawing over a UTF-8 text that the owner keeps. The engine knows no fonts,
// colours or GL: it asks its owner for everything through the virtual operations.
// All positions are byte offsets into the owner's text.
#include <cstdint>
#include <memory>
#include <vector>

struct OGLE_rect {
    float left = 0.0f;
    float bottom = 0.0f;
    float right = 0.0f;
    float top = 0.0f;  // y grows upwards
};

class OGLE;

// The engine's record. The callback slots forward, in order, to the owner's
// virtual operations; the engine reaches its owner only through them.
struct OGLE_engine {
    explicit OGLE_engine(OGLE* owner);

    void (*m_get_view_rect)(OGLE_engine*, OGLE_rect&) = nullptr;
    void (*m_get_layout_rect)(OGLE_engine*, OGLE_rect&) = nullptr;
    void (*m_set_content_height)(OGLE_engine*, float) = nullptr;
    void (*m_scroll_to)(OGLE_engine*, float, float) = nullptr;
    void (*m_get_text)(OGLE_engine*, const char*&, const char*&) = nullptr;
    void (*m_replace_text)(OGLE_engine*, int, int, const char*, const char*) = nullptr;
    float (*m_line_height)(OGLE_engine*) = nullptr;
    float (*m_measure)(OGLE_engine*, const char*, const char*) = nullptr;
    int (*m_fit)(OGLE_engine*, const char*, const char*, float) = nullptr;
    int (*m_fit_from_end)(OGLE_engine*, const char*, const char*, float) = nullptr;
    void (*m_draw_text)(OGLE_engine*, const char*, const char*, float, float) = nullptr;
    void (*m_draw_selection)(OGLE_engine*, const OGLE_rect&) = nullptr;
    const char* (*m_word_end)(OGLE_engine*, const char*, const char*) = nullptr;
    const char* (*m_next_char)(OGLE_engine*, const char*) = nullptr;
    int (*m_next_position)(OGLE_engine*, int) = nullptr;
    int (*m_previous_position)(OGLE_engine*, int) = nullptr;

    OGLE* m_owner = nullptr;
    std::vector<int32_t> m_line_starts;
    int m_sel_start = 0;
    int m_sel_end = 0;
    int m_active_end = 1;  // 1: the end carries the caret, 0: the start does
    float m_remembered_x = -1.0f;

    // The owner's text as seen by the engine: never null, never reversed.
    struct text_range {
        const char* begin;
        int length;
    };
    text_range text();

    int line_of(int position) const;
    void normalize();
    void layout();
    int wrap_line(const text_range& t, int p, float width);
    int position_at(float x, float y);
    int vertical_move(int position, int lines);
    void reveal_caret();

    void click(float x, float y, bool extend);
    void drag(float x, float y);
    void key_command(int code, bool extend);
    void type_text(int length, const char* bytes, bool extend);
    void replace_range(int start, int end, const char* new_begin, const char* new_end);
    void draw(bool show_caret);

private:
    int line_count() const { return static_cast<int>(m_line_starts.size()); }
    int line_start(int line, int length) const;
    int line_content_end(const text_range& t, int line) const;
    float width_between(const text_range& t, int from, int to);
    int step(const text_range& t, int p);
    int next_pos(int p, int length);
    int previous_pos(int p);
    int active_position() const { return m_active_end ? m_sel_end : m_sel_start; }
    void set_active_position(int p);
    void edit(int start, int end, const char* new_begin, const char* new_end, int caret);
};

class OGLE {
public:
    OGLE();
    virtual ~OGLE();
    OGLE(const OGLE&) = delete;
    OGLE& operator=(const OGLE&) = delete;

    // What the owner supplies.
    virtual void get_view_rect(OGLE_rect& rect) = 0;
    virtual void get_layout_rect(OGLE_rect& rect) = 0;
    virtual void set_content_height(float height) = 0;
    virtual void scroll_to(float offset_x, float offset_y) = 0;
    virtual void get_text(const char*& begin, const char*& end) = 0;
    virtual void replace_text(int start, int end, const char* new_begin, const char* new_end) = 0;
    virtual float line_height() = 0;
    virtual float measure(const char* begin, const char* end) = 0;
    virtual int fit(const char* begin, const char* end, float width) = 0;
    virtual int fit_from_end(const char* begin, const char* end, float width) = 0;
    virtual void draw_text(const char* begin, const char* end, float x, float y) = 0;
    virtual void draw_selection(const OGLE_rect& rect) = 0;
    virtual const char* word_end(const char* begin, const char* end) = 0;
    virtual const char* next_char(const char* p) = 0;
    virtual int next_position(int offset) = 0;
    virtual int previous_position(int offset) = 0;

    // What the owner calls.
    void click(float x, float y, bool extend);
    void drag(float x, float y);
    void key_command(int code, bool extend);
    void type_text(int length, const char* bytes, bool extend);
    void replace_range(int start, int end, const char* new_begin, const char* new_end);
    void set_selection(int start, int end);
    void get_selection(int& start, int& end) const;
    void relayout();
    void draw(bool show_caret);

private:
    std::unique_ptr<OGLE_engine> m_engine;
};
