// Text of any bytes through the fonts as the toolkit uses them (measured, broken into
// lines, fitted from the end, counted and laid out, with the CJK face as fallback),
// then as the text of an edit field that measures with the same font and takes keys
// and clicks. The first two bytes choose the width, the field's display mode and the
// alignment; the rest is the text, and its first bytes also drive the field.
#include <algorithm>
#include <string>
#include <vector>

#include "core/GUI/gui_edit_text.h"
#include "core/GUI/gui_providers.h"
#include "core/OGL/OGL_font.h"
#include "core/utils/UTL_utf8.h"
#include "fuzz_support.h"

namespace {

OGL_font& font() {
    static OGL_font* f = [] {
        auto* made = new OGL_font(3);
        made->init("RESOURCE:DejaVuSans.ttf", 0, 0.0f, 0.0f, 10.5f, 1.0f);
        made->add_face("RESOURCE:NotoSansCJK-SC-Regular.otf", 10.5f);
        return made;
    }();
    return *f;
}

class text_provider : public gui_text_provider {
public:
    explicit text_provider(std::string text) : m_text(std::move(text)) {}
    void get_text(int, std::string& out) override { out = m_text; }
    bool set_text(int, const std::string& text) override {
        m_text = text;
        return true;
    }
    bool text_query(int) override { return true; }
    void add_listener(int, UTL_listener*, int64_t, int64_t) override {}

private:
    std::string m_text;
};

void through_the_font(const std::string& text, float width, int alignment) {
    OGL_font& f = font();
    const char* begin = text.data();
    const char* end = begin + text.size();
    (void)f.measure(begin, end);
    for (const bool word_wrap : {true, false}) {
        // Each line's end moves on, whatever the bytes: a stuck one would never end.
        const char* at = begin;
        for (size_t lines = 0; at < end && lines <= text.size(); ++lines) {
            const char* next = f.break_text(at, end, width, word_wrap);
            at = next > at ? next : UTL_utf8_next(at, begin, end);
        }
    }
    (void)f.fit_from_end(begin, end, width);
    (void)f.count_lines_utf8(begin, end, width);
    std::vector<OGL_text_line> lines;
    (void)f.layout(10.0f, 100.0f, begin, end, 0.0f, width, alignment, &lines);
    (void)f.layout(10.0f, 100.0f, begin, end, 7.0f, 0.0f, alignment, &lines);
}

void through_a_field(const std::string& text, int width, int mode) {
    text_provider provider(text);
    gui_edit_text field(1, &provider, &font(), nullptr, 0, mode, 40, 2, "");
    field.m_bounds = {0, 0, width, 60};
    int w = 0, h = 0;
    field.min_width(w);
    field.min_height_for_width(width, h);
    // Up to 64 of the text's own bytes as what a user does: edit keys, typing,
    // clicks and drags.
    static const int edit_keys[] = {8, 46, 36, 35};
    const size_t ops = std::min<size_t>(text.size(), 64);
    for (size_t i = 0; i < ops; ++i) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        const float x = static_cast<float>(b % 97) * 3.0f - 20.0f, y = static_cast<float>(b % 13) * 6.0f - 10.0f;
        switch (b % 5) {
            case 0: field.key_char(0, edit_keys[(b / 5) % 4], (b & 0x80) ? 1 : 0); break;
            case 1: field.key_char(28 + (b / 5) % 4, 0, (b & 0x80) ? 1 : 0); break;
            case 2: field.key_char(b, 0, 0); break;
            case 3: field.mouse_down(x, y, 0, 1 + (b & 1)); break;
            case 4: field.mouse_drag(x, y, 0); break;
        }
    }
    std::string out;
    field.get_text(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kfuzz::init();
    if (size < 2) return 0;
    const int width = 8 + data[0] * 2;
    const int mode = data[1] % 3, alignment = (data[1] / 3) % 3;
    const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
    through_the_font(text, static_cast<float>(width), alignment);
    through_a_field(text, width, mode);
    return 0;
}
