/*
 * Builds the scenery steps' body: a packer with the disk-space report pinned to the bottom and the
 * world map filling the rest, each embedded as a child controller into its placeholder.
 */
#include "app/Installer-f/ins_ui_scenery_picker.h"

#include "app/Installer-f/ins_disk_space_screen.h"
#include "app/Installer-f/ins_layout_builder.h"
#include "app/Installer-f/ins_ui_world_map.h"

namespace {
enum : int { map_placeholder = 0, disk_placeholder = 1 };
}

ins_ui_scenery_picker::ins_ui_scenery_picker(const std::string& room_text, const std::string& no_room_text)
    : gui_layout_widget_controller("Scenery picker WC") {
    ins_layout_builder b(this);
    b.begin_packer("Scenery picker container");
    b.pack_bottom();
    b.add_wc_placeholder(disk_placeholder);
    b.pack_fill();
    b.add_wc_placeholder(map_placeholder);
    b.end_container();
    b.attach_root();
    // Children are embedded only after attach_root, into the placeholder ids declared above and
    // packed just before.
    m_disk = new ins_ui_show_disk_space(room_text, no_room_text);
    embed_child(disk_placeholder, m_disk);
    m_map = new ins_ui_world_map();
    embed_child(map_placeholder, m_map);
}

ins_ui_scenery_picker::~ins_ui_scenery_picker() = default;
