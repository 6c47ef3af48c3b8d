#pragma once
// Shared by the program, transform and fixed-function tests: a context record on
// the recording fake with the shader layer, test sources, an alert sink and the
// pre-draw step as the draw wrappers run it.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_shader.h"
#include "core/files/FILE_resources.h"
#include "core/utils/alert.h"
#include "gl_fake.h"
#include "shader_fake.h"

namespace kt {

struct recorded_alert {
    unsigned type;
    std::string text1, text2, text3, text4;
};

// The alerts answered since the sink was installed; a fatal one also prints
// "alert type N: text1" to standard error, for death tests.
std::vector<recorded_alert>& alert_log();
void install_alert_sink();
void remove_alert_sink();

// Level 0 of "aa-lines" against the geometry: a disc of radius 0.25 (one texel of
// soft edge) around pixel 31.5 of the left square, the right square opaque in its
// first 64 columns and rows.
void expect_aa_level0_geometry(const std::vector<uint8_t>& img);

// Runs the pre-draw callback when a dirty bit is set, then clears the bits.
void run_predraw();

// Unbinds and deletes the program families that drawing built on the context that
// is about to end (legacy, font, blur, blit): a later context knows none of their
// programs. Call it while that context (or the fake behind it) still lives.
void drop_program_families();

// Gives the process-wide immediate stream empty streams of these sizes and no format.
void fresh_immediate_stream(int32_t vertex_bytes, int32_t index_bytes);

// The info logs of a linked program's two shaders and of the program itself.
std::string program_info_logs(const OGL_program& p);

class fake_gl_test : public ::testing::Test {
protected:
    // ubo: the capability record's uniform-block flag; buf_storage stays off, so
    // uniform data reaches the fake through glBufferSubData.
    void use_caps(bool ubo, int glsl_version = 450);
    void SetUp() override;
    void TearDown() override;

    gl_fake fake{gl_profile_llvmpipe()};
    shader_fake shaders{fake};
    std::unique_ptr<OGL_context> ctx = std::make_unique<OGL_context>();
};

}  // namespace kt
