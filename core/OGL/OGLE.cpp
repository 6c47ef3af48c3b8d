/*
 * Keeps a text field's selection and wrapped line layout over text that the owner stores, reaching
 * the owner only through the callback slots that OGLE's constructor fills. Every operation fetches
 * the text anew through text(), while layout() caches the byte offset where each wrapped line
 * begins. Edits call layout() at once, but text the owner changes on its own leaves those offsets
 * stale until relayout(), so every use of them is clamped. Selection handlers normalize, change
 * m_sel_start, m_sel_end and m_active_end, normalize again and then scroll the caret into view;
 * draw only reads that state.
 */
#include "core/OGL/OGLE.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace {

bool is_break(char c) { return c == '\r' || c == '\n'; }
// Line breaks count as spaces too, which is why wrap_line has to stop its run of blanks at a break
// itself.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || is_break(c); }

// A float row or column number as an index in lo..hi; NaN counts as lo.
int clamp_index(double v, int lo, int hi) {
    // With lo 0, as every caller here passes, truncation floors: 2.7 in 0..10 gives 2.
    if (!(v > lo)) return lo;
    if (v > hi) return hi;
    return static_cast<int>(v);
}

// Where an answer of the owner's lies relative to a text, without comparing
// pointers that may point anywhere.
intptr_t offset_in(const char* begin, const char* p) {
    // Subtracting as unsigned integers wraps instead of being undefined, so a p before begin comes
    // out negative, and callers treat that as no progress or an empty text.
    return static_cast<intptr_t>(reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(begin));
}

// Codes that key_command treats as commands; any other code from 0 to 255 is inserted as that
// single byte.
constexpr int cmd_home = 1;
constexpr int cmd_end = 4;
constexpr int cmd_backspace = 8;
constexpr int cmd_left = 28;
constexpr int cmd_right = 29;
constexpr int cmd_up = 30;
constexpr int cmd_down = 31;
constexpr int cmd_delete = 127;

}  // namespace

// Each slot is a captureless lambda turned into a plain function pointer that calls the matching
// virtual on m_owner; the constructor itself calls none of them.
OGLE_engine::OGLE_engine(OGLE* owner) : m_owner(owner) {
    m_get_view_rect = [](OGLE_engine* e, OGLE_rect& r) { e->m_owner->get_view_rect(r); };
    m_get_layout_rect = [](OGLE_engine* e, OGLE_rect& r) { e->m_owner->get_layout_rect(r); };
    m_set_content_height = [](OGLE_engine* e, float h) { e->m_owner->set_content_height(h); };
    m_scroll_to = [](OGLE_engine* e, float x, float y) { e->m_owner->scroll_to(x, y); };
    m_get_text = [](OGLE_engine* e, const char*& b, const char*& en) { e->m_owner->get_text(b, en); };
    m_replace_text = [](OGLE_engine* e, int s, int en, const char* nb, const char* ne) {
        e->m_owner->replace_text(s, en, nb, ne);
    };
    m_line_height = [](OGLE_engine* e) { return e->m_owner->line_height(); };
    m_measure = [](OGLE_engine* e, const char* b, const char* en) { return e->m_owner->measure(b, en); };
    m_fit = [](OGLE_engine* e, const char* b, const char* en, float w) { return e->m_owner->fit(b, en, w); };
    m_fit_from_end = [](OGLE_engine* e, const char* b, const char* en, float w) {
        return e->m_owner->fit_from_end(b, en, w);
    };
    m_draw_text = [](OGLE_engine* e, const char* b, const char* en, float x, float y) {
        e->m_owner->draw_text(b, en, x, y);
    };
    m_draw_selection = [](OGLE_engine* e, const OGLE_rect& r) { e->m_owner->draw_selection(r); };
    m_word_end = [](OGLE_engine* e, const char* b, const char* en) { return e->m_owner->word_end(b, en); };
    m_next_char = [](OGLE_engine* e, const char* p) { return e->m_owner->next_char(p); };
    m_next_position = [](OGLE_engine* e, int o) { return e->m_owner->next_position(o); };
    m_previous_position = [](OGLE_engine* e, int o) { return e->m_owner->previous_position(o); };
}

// A null pointer from the owner yields the static one-byte buffer with length 0, an end at or
// before begin yields length 0, and a span longer than INT_MAX is cut to INT_MAX bytes, so callers
// can index with int offsets.
OGLE_engine::text_range OGLE_engine::text() {
    static const char empty[1] = {0};
    const char* b = nullptr;
    const char* e = nullptr;
    m_get_text(this, b, e);
    if (!b || !e) return {empty, 0};
    intptr_t n = offset_in(b, e);
    if (n <= 0) return {b, 0};
    return {b, static_cast<int>(std::min<intptr_t>(n, INT_MAX))};
}

int OGLE_engine::line_of(int position) const {
    auto it = std::lower_bound(m_line_starts.begin(), m_line_starts.end(), position);
    int i = static_cast<int>(it - m_line_starts.begin());
    if (it != m_line_starts.end() && *it == position) return i;
    return i - 1;
}

// Line starts may be stale when the owner changed its text without a new layout:
// every use is clamped to the text.
int OGLE_engine::line_start(int line, int length) const {
    // Past the last line the start is the text's end, which lets line i + 1 bound the last line.
    if (line < 0) return 0;
    if (line >= line_count()) return length;
    return std::clamp<int>(m_line_starts[line], 0, length);
}

int OGLE_engine::line_content_end(const text_range& t, int line) const {
    int ls = line_start(line, t.length);
    int le = std::max(ls, line_start(line + 1, t.length));
    if (le > ls && is_break(t.begin[le - 1])) --le;
    return le;
}

float OGLE_engine::width_between(const text_range& t, int from, int to) {
    from = std::clamp(from, 0, t.length);
    to = std::clamp(to, from, t.length);
    // An empty range returns 0 without asking the owner to measure.
    if (to == from) return 0.0f;
    return m_measure(this, t.begin + from, t.begin + to);
}

// One code point on, never past the text's end and always at least one byte,
// whatever the owner's stepping answers for bytes that are not valid UTF-8.
int OGLE_engine::step(const text_range& t, int p) {
    // An answer at or before p falls back to p + 1, and one past the end is cut to the end.
    if (p >= t.length) return t.length;
    intptr_t r = offset_in(t.begin, m_next_char(this, t.begin + p));
    if (r <= p) return p + 1;
    if (r > t.length) return t.length;
    return static_cast<int>(r);
}

// Like step, but through the owner's position stepping: at least one byte forward and never past
// length.
int OGLE_engine::next_pos(int p, int length) {
    if (p >= length) return length;
    int r = m_next_position(this, p);
    if (r <= p) r = p + 1;
    return std::min(r, length);
}

// Any answer outside 0..p-1 becomes p - 1, so moving left always makes progress and never goes
// negative.
int OGLE_engine::previous_pos(int p) {
    if (p <= 0) return 0;
    int r = m_previous_position(this, p);
    if (r < 0 || r >= p) r = p - 1;
    return r;
}

// Only the caret end moves and the anchor stays, so the end may pass the start until normalize
// swaps them.
void OGLE_engine::set_active_position(int p) {
    if (m_active_end)
        m_sel_end = p;
    else
        m_sel_start = p;
}

// Swapping flips m_active_end so the caret stays on the same byte: start 5 and end 2 with the end
// active become start 2 and end 5 with the start active. The clamps then keep both inside a text
// the owner may have shortened.
void OGLE_engine::normalize() {
    if (m_sel_end < m_sel_start) {
        std::swap(m_sel_start, m_sel_end);
        m_active_end = m_active_end ? 0 : 1;
    }
    int length = text().length;
    m_sel_start = std::clamp(m_sel_start, 0, length);
    m_sel_end = std::clamp(m_sel_end, 0, length);
}

// Returns where the line starting at p ends, which is the next line's start. Each round skips
// blanks other than breaks and then takes the owner's next word; the blanks' width counts only
// once a word follows them, so trailing blanks never force a wrap. With width 100, words of 40 and
// a blank of 10, "aa bb" totals 40, then 90, and the line runs to the text's end. A line ending in
// a break includes the break byte.
int OGLE_engine::wrap_line(const text_range& t, int p, float width) {
    const char* c = t.begin;
    int b = p;
    float total = 0.0f;
    for (;;) {
        int w = b;
        while (w < t.length && is_space(c[w]) && !is_break(c[w])) w = step(t, w);
        float space_width = width_between(t, b, w);
        if (w >= t.length) return t.length;
        if (is_break(c[w])) return w + 1;
        intptr_t we = offset_in(c, m_word_end(this, c + w, c + t.length));
        // An owner answer that does not move forward is replaced by one code point, so the loop
        // always advances.
        int word_end = we <= w ? step(t, w) : static_cast<int>(std::min<intptr_t>(we, t.length));
        total += space_width + width_between(t, w, word_end);
        // Over the width, the line breaks before the overflowing word; if that word starts the
        // line, the line holds only its first code point, so every line advances and layout
        // terminates.
        if (total > width) return w > p ? w : step(t, p);
        b = word_end;
    }
}

// Reuses the vector's storage and trims stale entries with resize. The do-while gives an empty
// text one line at 0, and a text ending in a break gets an extra empty line for the caret: "ab\n"
// stores 0, wraps to 3, then stores 3, so two lines and a content height of two line heights.
void OGLE_engine::layout() {
    text_range t = text();
    OGLE_rect r;
    m_get_layout_rect(this, r);
    float width = r.right - r.left;
    float lh = m_line_height(this);
    size_t count = 0;
    auto store = [&](int start) {
        if (count < m_line_starts.size())
            m_line_starts[count] = start;
        else
            m_line_starts.push_back(start);
        ++count;
    };
    int p = 0;
    do {
        store(p);
        p = wrap_line(t, p, width);
    } while (p < t.length);
    if (t.length > 0 && is_break(t.begin[t.length - 1])) store(t.length);
    m_line_starts.resize(count);
    m_set_content_height(this, static_cast<float>(count) * lh);
}

int OGLE_engine::position_at(float x, float y) {
    text_range t = text();
    OGLE_rect r;
    m_get_layout_rect(this, r);
    float lh = m_line_height(this);
    double row = lh > 0.0f ? std::floor((static_cast<double>(r.top) - y) / lh) : 0.0;
    if (row < 0.0) return 0;
    // Also catches a NaN row.
    if (!(row < line_count())) return t.length;
    int line = static_cast<int>(row);
    float rel = x - r.left;
    float width = r.right - r.left;
    if (!(rel > 0.0f)) rel = 0.0f;
    if (rel > width) rel = std::max(width, 0.0f);
    int ls = line_start(line, t.length);
    int ce = line_content_end(t, line);
    int n = m_fit(this, t.begin + ls, t.begin + ce, rel);
    return ls + std::clamp(n, 0, ce - ls);
}

// m_remembered_x is measured on the first vertical move and kept while key_command sees only up
// and down, so a caret passing through a short line returns to its column on a longer one. Moving
// above the first line goes to 0 and below the last to the text's end.
int OGLE_engine::vertical_move(int position, int lines) {
    text_range t = text();
    int line = line_of(position);
    if (m_remembered_x == -1.0f) m_remembered_x = width_between(t, line_start(line, t.length), position);
    int target = line + lines;
    if (target < 0) return 0;
    if (target >= line_count()) return t.length;
    int ls = line_start(target, t.length);
    int ce = line_content_end(t, target);
    int n = m_fit(this, t.begin + ls, t.begin + ce, m_remembered_x);
    return ls + std::clamp(n, 0, ce - ls);
}

// Works in layout coordinates, where the scroll offset is how far the view's lower left lies from
// the layout's. The caret's y is its line's bottom edge when the end carries the caret and its top
// edge otherwise. Each axis moves only when that point lies outside the view, bringing it just
// inside the nearer edge.
void OGLE_engine::reveal_caret() {
    text_range t = text();
    OGLE_rect lr, vr;
    m_get_layout_rect(this, lr);
    m_get_view_rect(this, vr);
    float lh = m_line_height(this);
    int caret = active_position();
    int line = line_of(caret);
    float x = lr.left + width_between(t, line_start(line, t.length), caret);
    float line_top = lr.top - static_cast<float>(line) * lh;
    float line_bottom = line_top - lh;
    float y = m_active_end ? line_bottom : line_top;

    float old_x = vr.left - lr.left, old_y = vr.bottom - lr.bottom;
    float off_x = old_x, off_y = old_y;
    float view_w = vr.right - vr.left, view_h = vr.top - vr.bottom;
    if (x < vr.left)
        off_x = x - lr.left;
    else if (x > vr.right)
        off_x = x - lr.left - view_w;
    if (y < vr.bottom)
        off_y = y - lr.bottom;
    else if (y > vr.top)
        off_y = y - lr.bottom - view_h;
    // Measured on one edge alone, a caret that moves to the line just outside the
    // view on its other side would stay hidden: bring its whole line in.
    float view_bottom = lr.bottom + off_y, view_top = view_bottom + view_h;
    // Only a view at least one line tall can hold a whole line; shorter views keep the single-edge
    // result.
    if (lh > 0.0f && view_h >= lh) {
        if (line_bottom >= view_top)
            off_y = line_top - lr.bottom - view_h;
        else if (line_top <= view_bottom)
            off_y = line_bottom - lr.bottom;
    }
    // scroll_to is called only when an offset changed, so a caret already in view causes no
    // scrolling.
    if (off_x != old_x || off_y != old_y) m_scroll_to(this, off_x, off_y);
}

// Line starts are stale between the replacement and layout(). caret is not clamped here, so
// callers normalize afterwards.
void OGLE_engine::edit(int start, int end, const char* new_begin, const char* new_end, int caret) {
    m_replace_text(this, start, end, new_begin, new_end);
    m_sel_start = m_sel_end = caret;
    m_active_end = 1;
    layout();
}

// Normalizing first makes the start the lower end, so an extending click before it moves the start
// and makes it active, and any other extending click moves the end.
void OGLE_engine::click(float x, float y, bool extend) {
    m_remembered_x = -1.0f;
    normalize();
    int p = position_at(x, y);
    if (!extend) {
        m_sel_start = m_sel_end = p;
        m_active_end = 1;
    } else if (p < m_sel_start) {
        m_sel_start = p;
        m_active_end = 0;
    } else {
        m_sel_end = p;
        m_active_end = 1;
    }
    normalize();
    reveal_caret();
}

// Only the caret end follows the pointer; the anchor left by the last click stays, and normalize
// flips the ends when the pointer crosses it.
void OGLE_engine::drag(float x, float y) {
    m_remembered_x = -1.0f;
    set_active_position(position_at(x, y));
    normalize();
    reveal_caret();
}

// Without extend, a non-empty selection collapses instead of moving: left and up to its start,
// right and down to its end. Backspace and delete remove the selection if there is one, otherwise
// one position before or after the caret.
void OGLE_engine::key_command(int code, bool extend) {
    if (code < 0 || code > 255) return;
    if (code != cmd_up && code != cmd_down) m_remembered_x = -1.0f;
    normalize();
    int length = text().length;
    int& s = m_sel_start;
    int& e = m_sel_end;
    switch (code) {
        case cmd_home:
            if (extend)
                set_active_position(0);
            else
                s = e = 0;
            break;
        case cmd_end:
            if (extend)
                set_active_position(length);
            else
                s = e = length;
            break;
        case cmd_left:
            if (extend)
                set_active_position(previous_pos(active_position()));
            else if (s == e)
                s = e = previous_pos(s);
            else
                e = s;
            break;
        case cmd_right:
            if (extend)
                set_active_position(next_pos(active_position(), length));
            else if (s == e)
                s = e = next_pos(s, length);
            else
                s = e;
            break;
        case cmd_up:
        case cmd_down: {
            int dir = code == cmd_up ? -1 : 1;
            if (extend)
                set_active_position(vertical_move(active_position(), dir));
            else if (s == e)
                s = e = vertical_move(s, dir);
            else if (dir < 0)
                e = s;
            else
                s = e;
            break;
        }
        case cmd_backspace:
            if (s < e) {
                edit(s, e, nullptr, nullptr, s);
            } else {
                // Nothing to delete: returns before normalize and reveal_caret, leaving the view
                // as it was.
                if (s == 0) return;
                int p = previous_pos(s);
                edit(p, s, nullptr, nullptr, p);
            }
            break;
        case cmd_delete:
            if (s < e) {
                edit(s, e, nullptr, nullptr, s);
            } else {
                if (s >= length) return;
                edit(s, next_pos(s, length), nullptr, nullptr, s);
            }
            break;
        default: {
            // Inserting one byte after removing the selection must keep the length at or below
            // INT_MAX.
            if (length - (e - s) >= INT_MAX) return;
            char byte = static_cast<char>(code);
            edit(s, e, &byte, &byte + 1, s + 1);
            break;
        }
    }
    normalize();
    reveal_caret();
}

void OGLE_engine::type_text(int length, const char* bytes, bool extend) {
    if (!bytes || length <= 0) return;
    // A single byte goes through key_command, so a typed byte equal to a command code acts as that
    // command.
    if (length == 1) {
        key_command(static_cast<unsigned char>(bytes[0]), extend);
        return;
    }
    m_remembered_x = -1.0f;
    normalize();
    int s = m_sel_start, e = m_sel_end;
    // Summed in 64 bits so the check cannot overflow itself; a result too long is dropped with no
    // change.
    if (static_cast<int64_t>(text().length) - (e - s) + length > INT_MAX) return;
    edit(s, e, bytes, bytes + length, s + length);
    normalize();
    reveal_caret();
}

// The range may come in either order and is clamped to the text; a null end or a reversed
// replacement counts as zero bytes. The overflow check runs before the selection is touched, so a
// refused call changes nothing.
void OGLE_engine::replace_range(int start, int end, const char* new_begin, const char* new_end) {
    int length = text().length;
    int a = std::clamp(std::min(start, end), 0, length);
    int b = std::clamp(std::max(start, end), 0, length);
    intptr_t n = 0;
    if (new_begin && new_end) n = std::max<intptr_t>(offset_in(new_begin, new_end), 0);
    if (static_cast<int64_t>(length) - (b - a) + n > INT_MAX) return;
    normalize();

    // Each end of the selection follows the bytes it stood by; an end inside the
    // replaced bytes moves with the replacement's length but not before it. A
    // caret stays one position: split, it would select bytes the user never chose.
    int64_t delta = n - (b - a);
    int64_t s = m_sel_start, e = m_sel_end;
    // Worked: with selection 2..8 and bytes 4..6 replaced by five, delta is 3 and the start lies
    // before the range, so the end becomes 11. With a caret at 5 and 4..6 deleted, delta is -2 and
    // 3 is raised to the range start, 4.
    if (s < a) {
        if (e > a) e = std::max<int64_t>(e + delta, a);
    } else if (s >= b) {
        s += delta;
        e += delta;
    } else if (s == e) {
        if (delta < 0) s = e = std::max<int64_t>(s + delta, a);
    } else {
        e += delta;
        if (e < s) s = e = std::max<int64_t>(s + delta, a);
    }
    m_sel_start = static_cast<int>(s);
    m_sel_end = static_cast<int>(e);

    m_replace_text(this, a, b, new_begin, new_begin ? new_begin + n : nullptr);
    layout();
    normalize();
}

void OGLE_engine::draw(bool show_caret) {
    text_range t = text();
    OGLE_rect lr, vr;
    m_get_layout_rect(this, lr);
    m_get_view_rect(this, vr);
    float lh = m_line_height(this);
    if (!(lh > 0.0f)) return;
    int lines = line_count();
    int first = clamp_index(std::floor((static_cast<double>(lr.top) - vr.top) / lh), 0, lines);
    int last = clamp_index(std::ceil((static_cast<double>(lr.top) - vr.bottom) / lh), 0, lines);
    int s = std::clamp(m_sel_start, 0, t.length);
    int e = std::clamp(m_sel_end, s, t.length);
    auto line_top = [&](int i) { return lr.top - static_cast<float>(i) * lh; };

    if (s < e) {
        for (int i = first; i < last; ++i) {
            int ls = line_start(i, t.length), le = line_start(i + 1, t.length);
            // Skips lines the selection does not overlap.
            if (!(s < le && e > ls)) continue;
            OGLE_rect r;
            r.left = s > ls ? lr.left + width_between(t, ls, s) : lr.left;
            // A selection continuing past a line that is not the last is painted to the layout's
            // right edge; otherwise it stops at the measured width of its last selected byte.
            r.right = (i < lines - 1 && e >= le) ? lr.right : lr.left + width_between(t, ls, std::min(e, le));
            r.top = line_top(i);
            r.bottom = r.top - lh;
            m_draw_selection(this, r);
        }
    }
    for (int i = first; i < last; ++i) {
        int ls = line_start(i, t.length), le = std::max(ls, line_start(i + 1, t.length));
        // Lines are drawn with their break bytes, using the line's bottom edge as y.
        m_draw_text(this, t.begin + ls, t.begin + le, lr.left, line_top(i) - lh);
    }
    if (show_caret && s == e) {
        int line = std::max(line_of(s), 0);
        OGLE_rect r;
        r.left = r.right = lr.left + width_between(t, line_start(line, t.length), s);
        r.top = line_top(line);
        r.bottom = r.top - lh;
        m_draw_selection(this, r);
    }
}

OGLE::OGLE() : m_engine(std::make_unique<OGLE_engine>(this)) {}

OGLE::~OGLE() = default;

void OGLE::click(float x, float y, bool extend) { m_engine->click(x, y, extend); }

void OGLE::drag(float x, float y) { m_engine->drag(x, y); }

void OGLE::key_command(int code, bool extend) { m_engine->key_command(code, extend); }

void OGLE::type_text(int length, const char* bytes, bool extend) { m_engine->type_text(length, bytes, extend); }

void OGLE::replace_range(int start, int end, const char* new_begin, const char* new_end) {
    m_engine->replace_range(start, end, new_begin, new_end);
}

// Stored as given, then swapped if reversed and clamped to the text; m_active_end changes only
// when swapped.
void OGLE::set_selection(int start, int end) {
    m_engine->m_sel_start = start;
    m_engine->m_sel_end = end;
    m_engine->normalize();
}

void OGLE::get_selection(int& start, int& end) const {
    start = m_engine->m_sel_start;
    end = m_engine->m_sel_end;
}

// The owner may have shortened its text: the selection is kept inside it.
void OGLE::relayout() {
    m_engine->layout();
    m_engine->normalize();
}

void OGLE::draw(bool show_caret) { m_engine->draw(show_caret); }
