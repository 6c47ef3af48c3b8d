#pragma once
// The world map of the scenery steps: the controller that owns the region
// selection and writes it into the engine's cell grid, and the widget that draws
// the 21 regions and turns clicks and drags into selection changes.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/Installer-f/ins_scenery_regions.h"
#include "core/GUI/gui_widget.h"
#include "core/GUI/gui_nine_slice.h"
#include "core/GUI/gui_widget_controller.h"

class OGL_render_target;

inline constexpr int scenery_map_width = 540;
inline constexpr int scenery_map_height = 210;
// The hovered-region answer for "no region".
inline constexpr int scenery_no_region = scenery_region_count;

// "ins_map_region_....png" of each region, in index order.
extern const char* const scenery_region_images[scenery_region_count];

class scenery_picker_widget : public gui_widget {
public:
    explicit scenery_picker_widget(region_selection* selection);
    ~scenery_picker_widget() override;

    void draw(OGL_draw_list& dl, const gui_rect& bounds, const gui_rect& visible) override;
    gui_event_result mouse_down(float x, float y, int pointer, int clicks) override;
    gui_event_result mouse_drag(float x, float y, int pointer) override;
    void mouse_up(float x, float y, int pointer) override;
    void mouse_cancel(int pointer) override;
    void mouse_moved(float x, float y) override;
    void min_width(int& out) override { out = scenery_map_width; }
    void min_height_for_width(int, int& out) override { out = scenery_map_height; }

    // The region whose mask is under the point (window pixels), or 21.
    int get_hovered_region(float x, float y);
    // The snapshot with every region the press-to-current rectangle sweeps changed.
    void apply_drag_rect();

    bool has_mask(int region) const { return !m_masks[size_t(region)].empty(); }
    // Brings the map's kept picture up to the selection and the hover, ahead of the
    // frame's drawing (the controller's update calls it).
    void prepare_picture();
    int hovered_region() const { return m_hovered; }
    bool dragging() const { return m_dragging; }

    // Told after every finished change of the selection (click, end of a drag,
    // cancel), so the engine's grid and totals follow at once.
    std::function<void()> m_on_change;

private:
    // Lower-left corner of the centred map.
    void map_origin(const gui_rect& r, int& x0, int& y0) const;
    // The colour a region is drawn in, or -1 when it is not drawn.
    int region_color(int r, bool hovered) const;
    std::array<int, scenery_region_count> region_colors();
    // Background, lit regions and borders with the map's corner at (x0, y0), within
    // the list's scissor when it is on.
    void draw_layers(OGL_draw_list& dl, int x0, int y0, const gui_nine_slice_request& place,
                     const std::array<int, scenery_region_count>& colors);
    // Brings the kept picture up to the colours; false when there is none to keep.
    bool update_picture(OGL_draw_list& dl, const std::array<int, scenery_region_count>& colors);
    void changed();

    // Alpha per pixel, bottom row first; empty for a region whose image failed.
    std::vector<std::vector<uint16_t>> m_masks;
    // Per region the columns and rows that hold nonzero alpha, [x0, x1) and [y0, y1),
    // so the hit test skips the regions a window cannot touch.
    struct mask_extent {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };
    std::vector<mask_extent> m_extents;
    region_selection* m_selection;
    int m_hovered = scenery_no_region;
    float m_press_x = -1, m_press_y = -1;
    bool m_dragging = false;
    float m_current_x = -1, m_current_y = -1;
    region_selection m_snapshot;
    // The map's layers as last drawn, and the region colours they were drawn with.
    std::unique_ptr<OGL_render_target> m_picture;
    std::array<int, scenery_region_count> m_picture_colors{};
    bool m_picture_valid = false;
};

class ins_ui_world_map : public gui_layout_widget_controller {
public:
    enum : int { command_select_all = 0, command_select_none = 1 };

    ins_ui_world_map();
    ~ins_ui_world_map() override;

    void update() override;
    void run_command(int id) override { on_command(id); }
    bool is_command_enabled(int id) override;
    void on_command(int id);

    region_selection& selection() { return m_selection; }
    scenery_picker_widget* picker() const { return m_picker; }

private:
    // The grid and the install totals from the selection as it is now.
    void commit_selection();

    region_selection m_selection;
    scenery_picker_widget* m_picker = nullptr;  // owned by the widget tree
};
