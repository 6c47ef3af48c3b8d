#pragma once
// The capture step that ends every frame, ordinary or modal: the screenshot that
// the automation harness asked for, then the main window's buffer swap.
#include <cstddef>
#include <string>

#include "core/ui/cmnd.h"

// The texture manager's scratch buffer holds this many bytes; a larger picture
// gets a block of its own.
inline constexpr size_t qtim_scratch_bytes = 16777216;
inline constexpr int qtim_max_side = 4096;
inline constexpr int qtim_fallback_side = 2048;

class qtim_class : public cmnd_handler {
public:
    void capture_frame();

    // The harness sets the flag and the name (a path without extension, or empty);
    // the screenshot clears the flag.
    int m_screenshot_requested = 0;
    std::string m_screenshot_name;
};
qtim_class& qtim();

// Writes the centre of the frame just drawn (at most 4096 pixels a side) as a PNG.
// A requested name that is not a plain relative path (absolute, "..", empty or
// "." components, backslash, colon, NUL) is refused with a log line: nothing is
// read or written. The file and its missing folders are made without following a
// link; a name that leads through one is refused with a log line too.
void WMG_screenshot();
// The first free path base + "_" + i + extension, i from 1 (a link of that name,
// even a dangling one, counts as taken). False, with an empty path, for a refused name.
bool WMG_screenshot_name(const char* extension, std::string& path, const std::string& requested);

// What the capture step reaches in the layers above the host; the graphics layer
// installs them, tests their own.
struct qtim_hooks {
    // The graphics layer's buffer swap; while null the current window is swapped.
    void (*swap_buffers)() = nullptr;
    // RGB bytes of the current framebuffer, rows bottom first, no row padding.
    void (*read_pixels)(int x, int y, int width, int height, unsigned char* rgb) = nullptr;
    // The scratch buffer of qtim_scratch_bytes, or null.
    unsigned char* (*scratch_pixels)() = nullptr;
    // Writes the picture to the path, which names the file already made for it.
    bool (*write_png)(const std::string& path, int width, int height, int channels,
                      const unsigned char* pixels) = nullptr;
    // True and the name while the interaction recorder records or plays back.
    bool (*recording_name)(std::string& name) = nullptr;
    // A block for a picture larger than the scratch buffer; null when memory is short.
    void* (*allocate)(size_t bytes) = nullptr;
    void (*release)(void* block) = nullptr;
};
qtim_hooks& qtim_get_hooks();
// The hooks as the program starts with them (the memory layer's allocation).
qtim_hooks qtim_default_hooks();
