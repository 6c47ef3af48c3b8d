#pragma once
// Display widgets without input of their own: a provided text, a placard (an image
// with an optional centred provided line) and one cell of a named image. Like
// every control they keep no content and ask their provider each time.
#include <string>

#include "core/GUI/gui_providers.h"
#include "core/GUI/gui_text_styles.h"
#include "core/GUI/gui_widget.h"
#include "core/utils/UTL_messages.h"

class OGL_font;

// Whole pixels for a measured text width: rounded up, or for centred text (alignment
// 1) twice its half width rounded up, so the middle stays on a whole pixel.
int gui_text_whole_width(float measured, int alignment);

class gui_text : public gui_widget, public UTL_listener {
public:
    gui_text(int id, gui_text_provider* provider, int style_number, gui_widget* parent, bool owns_provider);
    ~gui_text() override;

    // The margins around the text, from the style's fonts.
    int horizontal_margin();
    int vertical_margin();

    void receive(int64_t message, int64_t parameter, UTL_broadcaster* sender) override;
    void get_text(std::string& out) override;
    void debug_describe(std::string& out, int) override;
    void draw(OGL_draw_list& dl, const gui_rect& bounds, const gui_rect& visible) override;
    void min_width(int& out) override;
    void min_height_for_width(int width, int& out) override;

    int m_alignment = 0;  // 0 left, 1 centre, 2 right
    gui_text_style m_style;
    bool m_wrap = true;
    bool m_owns_provider = false;
    gui_text_provider* m_provider = nullptr;
};

class gui_placard : public gui_widget, public UTL_listener {
public:
    gui_placard(int provider_id, gui_text_provider* provider, const std::string& image, int image_preset,
                gui_widget* parent, OGL_font* font);

    void receive(int64_t message, int64_t parameter, UTL_broadcaster* sender) override;
    void get_text(std::string& out) override;
    void draw(OGL_draw_list& dl, const gui_rect& bounds, const gui_rect& visible) override;
    void min_width(int& out) override;
    void min_height_for_width(int width, int& out) override;

    int m_provider_id = -1;
    gui_text_provider* m_provider = nullptr;  // never owned
    std::string m_image;
    int m_image_preset = 0;
    OGL_font* m_font = nullptr;
};

class gui_image : public gui_widget {
public:
    gui_image(gui_widget* parent, int flags, int h_mode, int v_mode, float size_factor, int fit, bool owns_provider,
              gui_image_provider* provider);
    ~gui_image() override;

    void draw(OGL_draw_list& dl, const gui_rect& bounds, const gui_rect& visible) override;
    void min_width(int& out) override;
    void min_height_for_width(int width, int& out) override;

    int m_h_mode = 3;
    int m_v_mode = 3;
    float m_size_factor = 1.0f;
    int m_fit = 0;
    bool m_owns_provider = true;
    gui_image_provider* m_provider = nullptr;
};
