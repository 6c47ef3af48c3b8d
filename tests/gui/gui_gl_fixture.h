#pragma once
// Widgets drawn on a real context: a fresh image cache at UI scale 1, the main
// draw list on this test's context, PNG resources the test adds, and pixels read
// back one at a time.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/GUI/gui_image_cache.h"
#include "core/OGL/OGL_draw_list.h"
#include "core/files/FILE_resources.h"
#include "core/ui/MACIBM_screen.h"
#include "tests/gfx/text_gl_fixture.h"
#include "tests/tex/tex_fixture.h"

namespace guigl {

struct rgb {
    unsigned char r, g, b;
    bool operator==(const rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
inline std::ostream& operator<<(std::ostream& os, const rgb& c) {
    return os << int(c.r) << "," << int(c.g) << "," << int(c.b);
}

class gui_gl_test : public textgl::text_gl_test {
protected:
    void SetUp() override {
        textgl::text_gl_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        gui_image_cache_reset_for_test();
        saved_scale = MACIBM_screen().ui_scale;
        MACIBM_screen().ui_scale = 1.0f;
        OGL_main_draw_list().context = OGL_current_context();
        OGL_main_draw_list().reset_state();
    }
    void TearDown() override {
        if (ready) {
            gui_image_cache_reset_for_test();
            MACIBM_screen().ui_scale = saved_scale;
        }
        textgl::text_gl_test::TearDown();
    }
    void add(const std::string& name, std::string bytes) {
        resources.push_back(std::make_unique<FILE_test_resource>(name, std::move(bytes)));
    }
    rgb at(int x, int y) {
        const std::vector<uint8_t> px = read_pixels(x, y, 1, 1);
        return {px[0], px[1], px[2]};
    }
    // An opaque PNG of one colour.
    static std::string solid_png(int width, int height, rgb c) {
        textest::png_recipe s;
        s.width = width;
        s.height = height;
        s.color_type = PNG_COLOR_TYPE_RGB;
        for (int i = 0; i < width * height; ++i) s.rows.insert(s.rows.end(), {c.r, c.g, c.b});
        return textest::png(s);
    }

    std::vector<std::unique_ptr<FILE_test_resource>> resources;
    float saved_scale = 1.0f;
};

}  // namespace guigl
