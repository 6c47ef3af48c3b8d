// The packer's background image raises its minimum size, on the recording GL fake
// with in-memory image resources.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/GUI/gui_image_cache.h"
#include "core/GUI/gui_layout.h"
#include "core/files/FILE_resources.h"
#include "core/ui/MACIBM_screen.h"
#include "gl_fake.h"
#include "tests/gfx/tman_fixture.h"
#include "tests/gui/layout_test_util.h"

namespace {

class LayoutPackerImage : public ::testing::Test {
protected:
    void SetUp() override {
        gui_image_cache_reset_for_test();
        saved_scale = MACIBM_screen().ui_scale;
        MACIBM_screen().ui_scale = 1.0f;
    }
    void TearDown() override {
        gui_image_cache_reset_for_test();
        MACIBM_screen().ui_scale = saved_scale;
    }
    void add(const std::string& name, int w, int h) {
        resources.push_back(std::make_unique<FILE_test_resource>(name, tmantest::pattern_png(w, h, 4)));
    }

    kt::gl_fake fake{kt::gl_profile_llvmpipe()};
    tmantest::manager_state state;
    std::vector<std::unique_ptr<FILE_test_resource>> resources;
    float saved_scale = 1.0f;
};

TEST_F(LayoutPackerImage, ImageRaisesTheMinimumByPreset) {
    add("lp_bg.png", 30, 60);
    struct row {
        int preset, width, height;
    };
    // The children need 3 + 1 wide and 5 + 1 + 1 high; the image is 30 x 60.
    const row rows[] = {
        {0, 21, 60},  // 2 x 30 / 3 + 1; the full height
        {1, 30, 41},  // the natural width; 2 x 60 / 3 + 1
        {2, 21, 41},
        {3, 4, 7},  // nothing from the image
        {4, 4, 7},
    };
    for (const row& r : rows) {
        gui_packer p("lp_bg.png", r.preset, nullptr, "bg");
        p.m_h_spacing = p.m_v_spacing = 1;
        p.m_next_side = gui_side_top;
        new layout_box(&p, 3, 5);
        EXPECT_EQ(p.get_min_width(), r.width) << r.preset;
        EXPECT_EQ(p.get_min_height(50), r.height) << r.preset;
    }
    // A missing image adds nothing.
    gui_packer missing("lp_none.png", 1, nullptr, "none");
    missing.m_h_spacing = missing.m_v_spacing = 4;
    EXPECT_EQ(missing.get_min_width(), 4);
    EXPECT_EQ(missing.get_min_height(10), 4);
}

TEST_F(LayoutPackerImage, SizesCountInLayoutPixels) {
    add("lp_hi.png", 30, 60);
    add("lp_hi@2x.png", 61, 121);
    MACIBM_screen().ui_scale = 2.0f;
    gui_packer natural("lp_hi.png", 1, nullptr, "hi");
    EXPECT_EQ(natural.get_min_width(), 30);
    gui_packer full("lp_hi.png", 0, nullptr, "hi");
    EXPECT_EQ(full.get_min_height(10), 60);
}

}  // namespace
