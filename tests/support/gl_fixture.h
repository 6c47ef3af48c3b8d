#pragma once
// The one fixture of the tests that need a real OpenGL context: a hidden window
// made as the program makes its windows (compatibility context, sRGB-capable
// default framebuffer), Mesa's software renderer, the capability probe run on it,
// and GL debug output turned into test failures. Skipped without DISPLAY.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

struct MACIBM_window;

namespace kt {

class gl_context_test : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // RGBA bytes of the back buffer, rows bottom first.
    std::vector<uint8_t> read_pixels(int x, int y, int width, int height);

    static constexpr int width = 64, height = 64;
    MACIBM_window* window = nullptr;
};

}  // namespace kt
