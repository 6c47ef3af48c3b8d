#include "app/Installer-f/ins_ui_scenery_picker.h"

#include "app/Installer-f/ins_disk_space_screen.h"
#include "app/Installer-f/ins_layout_builder.h"

// The map itself comes next; until then the screen shows the disk-space report.
ins_ui_scenery_picker::ins_ui_scenery_picker(const std::string& room_text, const std::string& no_room_text)
    : gui_layout_widget_controller("Scenery picker WC") {
    ins_layout_builder b(this);
    b.begin_packer("Scenery picker container");
    b.end_container();
    b.attach_root();
    (void)room_text;
    (void)no_room_text;
}

ins_ui_scenery_picker::~ins_ui_scenery_picker() = default;
