/*
 * Provides the cursor table behind the overlay's cursor_for hook: one entry for each id from 3 to
 * 25 plus a dragging variant of id 19. Each entry's platform cursor is made on first lookup from a
 * resource PNG, with its red and blue channels swapped. The result is cached together with the
 * video session that made it. The clear function destroys cursors of the current session and
 * resets every slot.
 */
#include "core/ui_modal/cursor_table.h"

#include <GL/gl.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "core/GUI/gui_cursors.h"
#include "core/OGL/OGL_font.h"
#include "core/TEX/TEX_bmp.h"
#include "core/ui/MACIBM_window.h"

namespace {

constexpr int first_id = 3, last_id = 25, handle_id = 19;

std::vector<host_gui_cursor_entry> make_entries() {
    std::vector<host_gui_cursor_entry> e;
    auto add = [&](int id, bool dragging, std::string image) {
        int x = 0, y = 0;
        gui_cursor_hotspot(id, &x, &y);
        e.push_back({id, dragging, image, x, y});
    };
    for (int id = first_id; id <= last_id; ++id) add(id, false, gui_cursor_name(id));
    // Appended last, so a lookup for id 19 with dragging finds this entry, while without dragging
    // it finds the plain one.
    add(handle_id, true, "mc_handle_dragging");
    return e;
}

const std::vector<host_gui_cursor_entry>& entries() {
    static const std::vector<host_gui_cursor_entry> e = make_entries();
    return e;
}

struct made_cursor {
    bool tried = false;
    int session = 0;  // the video session that made the cursor
    SDL_Cursor* cursor = nullptr;
};
// Parallel to entries() by index, one cache slot per entry.
std::vector<made_cursor>& made() {
    static std::vector<made_cursor> m(entries().size());
    return m;
}

SDL_Cursor* make_cursor(const host_gui_cursor_entry& e) {
    unsigned char* pixels = nullptr;
    TEX_image_info info;
    const std::string path = "RESOURCE:" + e.image + ".png";
    // A failed load returns null, but the caller has already marked the slot as tried, so it is
    // not retried within this session.
    if (!TEX_load_image_file(path, &pixels, GL_RGBA, 0, 0, &info) || !pixels) return nullptr;
    SDL_Cursor* c = nullptr;
    // A non-RGBA image or a hotspot outside it yields no cursor, yet the pixels are still freed
    // below.
    if (info.pixel_format == GL_RGBA && e.hot_x < info.width && e.hot_y < info.height) {
        // The reader gives red, green, blue, alpha; the host wants blue first.
        const size_t stride = size_t(info.width) * 4 + size_t(info.row_padding);
        for (int y = 0; y < info.height; ++y)
            for (int x = 0; x < info.width; ++x) {
                unsigned char* p = pixels + size_t(y) * stride + size_t(x) * 4;
                std::swap(p[0], p[2]);
            }
        c = MACIBM_create_cursor(info.width, info.height, info.row_padding, pixels, e.hot_x, e.hot_y);
    }
    std::free(pixels);
    return c;
}

}  // namespace

SDL_Cursor* host_gui_cursor_for(int id, bool dragging, bool* found) {
    const std::vector<host_gui_cursor_entry>& e = entries();
    for (size_t i = 0; i < e.size(); ++i) {
        if (e[i].id != id || e[i].dragging != dragging) continue;
        *found = true;
        made_cursor& m = made()[i];
        // A video stop frees every cursor: one made before a restart is stale.
        if (!m.tried || m.session != MACIBM_video_session()) {
            m.tried = true;
            m.session = MACIBM_video_session();
            m.cursor = make_cursor(e[i]);
        }
        return m.cursor;
    }
    *found = false;
    return nullptr;
}

const host_gui_cursor_entry* host_gui_cursor_entries(int* count) {
    *count = static_cast<int>(entries().size());
    return entries().data();
}

void host_gui_cursor_table_clear() {
    for (made_cursor& m : made()) {
        // Only cursors from the current session with video still running are destroyed; older ones
        // were already freed by the video stop.
        if (m.session == MACIBM_video_session() && MACIBM_video_started()) MACIBM_destroy_cursor(m.cursor);
        m = made_cursor{};
    }
}

void host_gui_overlay_text(float x, float y, float, const std::string& text) {
    // Colour 56 on the overlay's dark box; type 0 is the only size the box holds.
    OGL_text_draw(56, x, y, text.c_str(), 10000.0f, 0, 0, 1.0f);
}
