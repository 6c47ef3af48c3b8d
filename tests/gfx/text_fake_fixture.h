#pragma once
// The recording GL fake set up for drawing text: a probed driver with red-green
// textures, the texture manager over the fake, no panel offset. Fixtures derive
// from it and add what they draw with.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_extensions.h"
#include "core/OGL/OGL_fixed.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_shader.h"
#include "core/TEX/TEX_delete_queue.h"
#include "core/TEX/tman.h"
#include "core/ui/MACIBM_screen.h"
#include "gfx_test_util.h"
#include "tman_fixture.h"

namespace kt {

class text_fake_test : public ::testing::Test {
protected:
    void SetUp() override {
        install_alert_sink();
        OGL_caps& c = OGL_get_caps();
        c.ubo_avail = 1;
        c.buf_storage = 0;
        c.glsl_version = 450;
        c.texture_rg = 1;
        c.max_texture_size = 16384;
        TEX_set_delete_queue(TEX_delete_queue::create());
        state = std::make_unique<tmantest::manager_state>();
        TEX_scratch_array.pixels = scratch.data();
        ctx = state->ctx.get();
        MACIBM_screen().panel_offset_x = MACIBM_screen().panel_offset_y = 0;
        OGL_font_quad_batch().reset();
    }
    void TearDown() override {
        OGL_font_quad_batch().reset();
        OGL_unbind_program();
        OGL_destroy_legacy_family();
        OGL_destroy_font_family();
        delete ctx->matrix_block;
        ctx->matrix_block = nullptr;
        state.reset();
        MACIBM_screen().panel_offset_x = MACIBM_screen().panel_offset_y = 0;
        remove_alert_sink();
    }

    gl_fake fake{gl_profile_llvmpipe()};
    shader_fake shaders{fake};
    std::vector<unsigned char> scratch = std::vector<unsigned char>(TEX_scratch_array_bytes);
    std::unique_ptr<tmantest::manager_state> state;
    OGL_context* ctx = nullptr;
};

}  // namespace kt
