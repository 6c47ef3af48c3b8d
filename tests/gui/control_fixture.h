#pragma once
// What the control tests share: in-memory image resources on the recording GL fake,
// the main draw list with streams to record into, alerts recorded, the pointer's
// last position and the UI scale put back, and the text runs the controls queue.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/GUI/gui_image_cache.h"
#include "core/GUI/gui_text_styles.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_draw_list.h"
#include "core/files/FILE_resources.h"
#include "core/ui/MACIBM_screen.h"
#include "core/ui/input_state.h"
#include "gl_fake.h"
#include "tests/gfx/gfx_test_util.h"
#include "tests/gfx/tman_fixture.h"
#include "tests/gui/dispatch_probe.h"
#include "tests/tex/tex_fixture.h"

namespace controltest {

struct rgb {
    unsigned char r, g, b;
};

// A sheet of equal cells stacked vertically, each one colour; cell 0 is the
// bottom strip of the picture.
inline std::string cells_png(int width, int cell_height, const std::vector<rgb>& cells) {
    textest::png_recipe s;
    s.width = width;
    s.height = cell_height * static_cast<int>(cells.size());
    s.color_type = PNG_COLOR_TYPE_RGB;
    for (int y = 0; y < s.height; ++y) {
        const rgb c = cells[cells.size() - 1 - static_cast<size_t>(y / cell_height)];
        for (int x = 0; x < width; ++x) s.rows.insert(s.rows.end(), {c.r, c.g, c.b});
    }
    return textest::png(s);
}

struct queued_text {
    int layer;
    OGL_font* font;
    int32_t color, outline;
    float alpha, x, y, wrap_width;
    int32_t alignment;
    std::string text;
};

// Takes the main list's queued text runs, layer by layer.
inline std::vector<queued_text> take_queued_text() {
    std::vector<queued_text> out;
    auto& layers = OGL_main_draw_list().text_layers;
    for (size_t l = 0; l < layers.size(); ++l)
        for (const auto& [key, runs] : layers[l])
            for (const OGL_text_run& r : runs)
                out.push_back({static_cast<int>(l), key.font, key.color, key.outline_color, key.alpha, r.x, r.y,
                               r.wrap_width, r.alignment, r.text});
    layers.clear();
    return out;
}

// Fonts of the test's own, made like the toolkit's of the same types, so that the
// toolkit's process-wide fonts are never made here (at whatever UI scale a test
// happens to leave).
class test_fonts {
public:
    OGL_font* get(int type) {
        if (type < 0) return nullptr;
        auto it = m_fonts.find(type);
        if (it != m_fonts.end()) return it->second.get();
        struct spec {
            const char* file;
            float size;
            int preload, effect;
            float value;
        };
        const spec s = type == 0   ? spec{"RESOURCE:DejaVuSans.ttf", 10.5f, 2, 0, 0.0f}
                       : type == 2 ? spec{"RESOURCE:Roboto-Regular.ttf", 42.0f, 1, 1, 0.01f}
                       : type == 8 ? spec{"RESOURCE:Roboto-Regular.ttf", 24.0f, 2, 0, 0.0f}
                                   : spec{"RESOURCE:Roboto-Regular.ttf", 14.0f, 2, 0, 0.0f};
        auto f = std::make_unique<OGL_font>(s.preload);
        f->init(s.file, s.effect, s.value, 0.0f, s.size, 1.0f);
        f->add_face("RESOURCE:NotoSansCJK-SC-Regular.otf", s.size);
        return (m_fonts[type] = std::move(f)).get();
    }
    // Points the style's font and shadow font at these fonts.
    void use(gui_text_style& style) {
        style.cached_font = get(style.font_type);
        style.cached_shadow_font = get(style.shadow_font_type);
    }
    gui_text_style style(int number) {
        gui_text_style s;
        gui_get_text_style(number, &s);
        use(s);
        return s;
    }

private:
    std::map<int, std::unique_ptr<OGL_font>> m_fonts;
};

class control_fixture : public dispatch_fixture {
protected:
    void SetUp() override {
        dispatch_fixture::SetUp();
        kt::install_alert_sink();
        gui_image_cache_reset_for_test();
        saved_scale = MACIBM_screen().ui_scale;
        MACIBM_screen().ui_scale = 1.0f;
        saved_input = get_input_state();
        OGL_draw_list& dl = OGL_main_draw_list();
        dl.context = state.ctx.get();
        dl.init_buffers(1 << 20, 1 << 16);
        dl.text_layers.clear();
    }
    void TearDown() override {
        OGL_draw_list& dl = OGL_main_draw_list();
        dl.text_layers.clear();
        dl.free_buffers();
        dl.context = nullptr;
        dispatch_fixture::TearDown();
        gui_image_cache_reset_for_test();
        MACIBM_screen().ui_scale = saved_scale;
        get_input_state() = saved_input;
        kt::remove_alert_sink();
    }
    void add(const std::string& name, std::string bytes) {
        resources.push_back(std::make_unique<FILE_test_resource>(name, std::move(bytes)));
    }
    void add_pattern(const std::string& name, int width, int height) {
        add(name, tmantest::pattern_png(width, height, 4));
    }
    gui_text_style style(int number) { return fonts.style(number); }
    void pointer_at(float x, float y) {
        get_input_state().pointer_ui_x = x;
        get_input_state().pointer_ui_y = y;
    }

    kt::gl_fake fake{kt::gl_profile_llvmpipe()};
    tmantest::manager_state state;
    test_fonts fonts;
    std::vector<std::unique_ptr<FILE_test_resource>> resources;
    float saved_scale = 1.0f;
    input_state saved_input;
};

}  // namespace controltest
