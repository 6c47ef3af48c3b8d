#pragma once
// The scenery steps' body: the world map of the 21 regions above the disk-space
// report.
#include <string>

#include "core/GUI/gui_widget_controller.h"

class ins_ui_show_disk_space;
class ins_ui_world_map;

class ins_ui_scenery_picker : public gui_layout_widget_controller {
public:
    // Both sentences already translated: shown when the selected scenery fits on
    // the installation's disk, and when it does not.
    ins_ui_scenery_picker(const std::string& room_text, const std::string& no_room_text);
    ~ins_ui_scenery_picker() override;

    ins_ui_world_map* world_map() const { return m_map; }
    ins_ui_show_disk_space* disk_space() const { return m_disk; }

private:
    // Child controllers, owned through the controller tree.
    ins_ui_show_disk_space* m_disk = nullptr;
    ins_ui_world_map* m_map = nullptr;
};
