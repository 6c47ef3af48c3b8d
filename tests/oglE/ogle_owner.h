/*
 * Implements the callbacks the OGLE base class makes during relayout, keys, mouse, replace and
 * draw: it lends out its bytes, measures and fits runs at a fixed width, steps over code points,
 * applies replacements, and logs scroll_to, draw_text and draw_selection calls in scrolls, texts
 * and rects. Geometry is shared: scroll_to moves layout_left and layout_top, and get_layout_rect
 * derives the layout from them with content_height and wrap_width. After set_text the owner must
 * call relayout before the engine sees the new text.
 */
#pragma once
// An owner of the text-edit engine with fixed-width glyphs: every code point is
// 10 wide and a line is 20 high. Its text sits in a heap block of exactly its
// size, so AddressSanitizer sees a read past either end; every call whose range
// leaves the text is counted as a misuse instead of being served.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/OGL/OGLE.h"

class fixed_owner : public OGLE {
public:
    static constexpr float glyph = 10.0f;
    static constexpr float line = 20.0f;

    // How the owner steps over code points: bounded by the text, or as a careless
    // owner would (jumping by the lead byte's length, or not moving at all).
    enum class stepping { bounded, overshoot, stuck };

    struct text_call {
        std::string bytes;
        float x, y;
    };

    stepping mode = stepping::bounded;
    // (left, bottom, right, top): 100 wide and 60 high, so 10 glyphs by 3 lines.
    OGLE_rect view{0.0f, 0.0f, 100.0f, 60.0f};
    float wrap_width = 100.0f;
    float layout_left = 0.0f;
    float layout_top = 60.0f;
    float content_height = line;
    int misuse = 0;
    // Arguments of each scroll_to call in order, including calls the tests make themselves.
    std::vector<std::pair<float, float>> scrolls;
    std::vector<text_call> texts;
    std::vector<OGLE_rect> rects;

    explicit fixed_owner(const std::string& s = "") { set_text(s); }

    // The owner changing its own text (it then calls relayout).
    void set_text(const std::string& s) {
        m_size = static_cast<int>(s.size());
        // Exactly s.size() bytes, even zero, so a read one past the end falls outside the block.
        m_bytes.reset(new char[s.size()]);
        if (!s.empty()) std::memcpy(m_bytes.get(), s.data(), s.size());
    }
    std::string str() const { return std::string(m_bytes.get(), m_size); }
    int size() const { return m_size; }

    std::pair<int, int> selection() const {
        int s = -1, e = -1;
        get_selection(s, e);
        return {s, e};
    }

    // Every laid-out line, as drawn with a view over the whole layout.
    std::vector<std::string> lines() {
        // Widens the view over the whole layout with 1000 to spare above and below, so draw emits
        // every line; texts and rects are cleared first and keep this draw's calls afterwards.
        OGLE_rect saved = view;
        view = {layout_left, layout_top - content_height - 1000.0f, layout_left + wrap_width, layout_top + 1000.0f};
        texts.clear();
        rects.clear();
        draw(false);
        view = saved;
        std::vector<std::string> out;
        for (const text_call& t : texts) out.push_back(t.bytes);
        return out;
    }

    void get_view_rect(OGLE_rect& r) override { r = view; }
    void get_layout_rect(OGLE_rect& r) override {
        // The layout hangs down from layout_top by content_height and is exactly wrap_width wide.
        r = {layout_left, layout_top - content_height, layout_left + wrap_width, layout_top};
    }
    void set_content_height(float h) override { content_height = h; }
    void scroll_to(float x, float y) override {
        scrolls.emplace_back(x, y);
        // Offset (x, y) puts the layout's left edge x left of the view's and its bottom y below
        // the view's bottom. Example: content 100 and y 40 give a top of 0 - 40 + 100 = 60.
        layout_left = view.left - x;
        layout_top = view.bottom - y + content_height;
    }
    void get_text(const char*& b, const char*& e) override {
        b = m_bytes.get();
        e = b + m_size;
    }
    void replace_text(int start, int end, const char* nb, const char* ne) override {
        // Rejects negative, reversed or too-long ranges, one null pointer without the other, and
        // reversed new bytes; both null means delete.
        if (start < 0 || end < start || end > m_size || (nb == nullptr) != (ne == nullptr) || ne < nb) {
            ++misuse;
            return;
        }
        std::string s = str();
        s.replace(start, end - start, nb ? std::string(nb, ne) : std::string());
        set_text(s);
    }
    float line_height() override { return line; }
    float measure(const char* b, const char* e) override {
        if (!range_ok(b, e)) return 0.0f;
        int n = 0;
        for (const char* p = b; p < e; p = bounded_step(p, e)) ++n;
        return n * glyph;
    }
    // Returns the byte length of the whole code points that fit in width; w is the width with one
    // more included. Example: width 25 takes two (20 wide) because a third needs 30; any width
    // under 10 returns 0.
    int fit(const char* b, const char* e, float width) override {
        if (!range_ok(b, e)) return 0;
        const char* p = b;
        float w = glyph;
        while (p < e && w <= width) {
            p = bounded_step(p, e);
            w += glyph;
        }
        return static_cast<int>(p - b);
    }
    // Returns the byte length of the longest tail of whole code points at most width wide.
    // Example: 'abcdef' with width 30 keeps three starts and returns 3.
    int fit_from_end(const char* b, const char* e, float width) override {
        if (!range_ok(b, e)) return 0;
        std::vector<const char*> starts;
        for (const char* p = b; p < e; p = bounded_step(p, e)) starts.push_back(p);
        size_t keep = 0;
        while (keep < starts.size() && (keep + 1) * glyph <= width) ++keep;
        return keep == 0 ? 0 : static_cast<int>(e - starts[starts.size() - keep]);
    }
    void draw_text(const char* b, const char* e, float x, float y) override {
        if (!range_ok(b, e)) return;
        texts.push_back({std::string(b, e), x, y});
    }
    void draw_selection(const OGLE_rect& r) override { rects.push_back(r); }
    // Skips leading whitespace, then returns the end of the run of non-whitespace after it,
    // stepping by code point.
    const char* word_end(const char* b, const char* e) override {
        if (!range_ok(b, e)) return b;
        const char* p = b;
        while (p < e && space(*p)) ++p;
        while (p < e && !space(*p)) p = bounded_step(p, e);
        return p;
    }
    // Stepping from the text's end or from outside it is a misuse; otherwise bounded stays inside
    // the text, overshoot jumps by the lead byte's announced length even past the end, and stuck
    // does not move.
    const char* next_char(const char* p) override {
        const char* end = m_bytes.get() + m_size;
        if (!range_ok(p, end) || p == end) {
            ++misuse;
            return p;
        }
        switch (mode) {
            case stepping::bounded: return bounded_step(p, end);
            case stepping::overshoot: return p + lead_length(*p);
            case stepping::stuck: return p;
        }
        return p;
    }
    // Offsets below 0 or past size count as misuse; at size it returns size + 1 without counting
    // one.
    int next_position(int o) override {
        if (o < 0 || o > m_size) ++misuse;
        if (o < 0 || o >= m_size) return o + 1;
        switch (mode) {
            case stepping::bounded: return static_cast<int>(bounded_step(m_bytes.get() + o, m_bytes.get() + m_size) - m_bytes.get());
            case stepping::overshoot: return o + lead_length(m_bytes[o]);
            case stepping::stuck: return o;
        }
        return o;
    }
    // bounded backs up over at most three continuation bytes and never below 0. Example: from 3 in
    // the test text whose 'é' is bytes 1..3, byte 2 is a continuation, so it returns 1; overshoot
    // returns o - 4 even below 0.
    int previous_position(int o) override {
        if (o < 0 || o > m_size) ++misuse;
        if (o <= 0 || o > m_size) return o - 1;
        switch (mode) {
            case stepping::bounded: {
                int p = o - 1;
                while (p > 0 && p > o - 4 && continuation(m_bytes[p])) --p;
                return p;
            }
            case stepping::overshoot: return o - 4;
            case stepping::stuck: return o;
        }
        return o;
    }

    // Continuation bytes have the top bits 10.
    static bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
    static bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
    // Length a lead byte announces; continuation and other bytes count as 1.
    static int lead_length(char c) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0xF0 && u < 0xF8) return 4;
        if (u >= 0xE0 && u < 0xF0) return 3;
        if (u >= 0xC0 && u < 0xE0) return 2;
        return 1;
    }
    // One code point on: the lead byte and at most the continuation bytes it
    // announces, never past e.
    static const char* bounded_step(const char* p, const char* e) {
        // p must lie before e. Example: a lead byte announcing 3 with 2 bytes left stops at e, and
        // a lead byte followed by a non-continuation byte steps just 1.
        const char* limit = p + std::min<std::ptrdiff_t>(lead_length(*p), e - p);
        const char* q = p + 1;
        while (q < limit && continuation(*q)) ++q;
        return q;
    }

private:
    bool range_ok(const char* b, const char* e) {
        // Addresses are compared as integers so b and e may point anywhere, including into other
        // blocks.
        auto at = [](const char* p) { return reinterpret_cast<uintptr_t>(p); };
        uintptr_t lo = at(m_bytes.get()), hi = lo + m_size;
        bool ok = at(b) >= lo && at(e) <= hi && at(b) <= at(e);
        if (!ok) ++misuse;
        return ok;
    }

    std::unique_ptr<char[]> m_bytes;
    int m_size = 0;
};
