#pragma once
// Choosing where a new installation goes: a parent folder (the location) and a
// folder name, validated on every change, with the disk-space report of the place.
#include <array>
#include <memory>
#include <string>

#include "app/Installer-f/ins_wizard.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/utils/UTL_messages.h"

// 0 the folder can be created; 1 a bad name (a slash, backslash or colon, ".",
// "..", a control byte, or more than 255 bytes); 2 a place known to cause
// problems; 3 no permission; 4 a read-only medium; 5 the folder exists; 6 any other
// failure to create the trial folder or to remove it again; 7 a folder path with a
// line break or another control character (the page shows 6's text).
int validate_install_path(const std::string& name, const std::string& folder);

class any_pick_install : public wizard_func, public UTL_listener {
public:
    // texts (already translated except the first): the default folder name, the page
    // text while the name is empty, the folder picker's message, the disk-space
    // status for enough and for too little space.
    any_pick_install(wizard_collection* owner, bool require_space, bool base_files_only,
                     std::array<std::string, 5> texts);
    ~any_pick_install() override;

    wizard_target go(wizard_page& page) override;
    gui_widget_controller* create_screen() override;
    wizard_func* resolve() override;
    void receive(int64_t, int64_t, UTL_broadcaster*) override { changed = true; }

    std::string desktop_folder;
    std::string location;  // ends in "/"
    std::string install_name;
    bool changed = false;
    bool base_files_only;
    bool require_space;
    std::array<std::string, 5> texts;
    int validation = 6;
};

// The step entered last (null before any, and once it is destroyed).
any_pick_install*& live_pick_install();

// "set_installer_destination": the location of the step entered last (a missing
// final "/" is added). Answers "" when set, else the error line, and changes
// nothing: no step was entered yet, or the location is not an absolute folder
// path free of empty, "." and ".." components.
std::string ins_set_installer_destination(const std::string& location);

// The harness registers its command through this hook, so the first step built in
// the process can ask for it without this library depending on the harness.
struct ins_pick_install_hooks {
    void (*register_command)() = nullptr;
};
ins_pick_install_hooks& ins_get_pick_install_hooks();

class ins_ui_pick_install : public gui_layout_widget_controller {
public:
    ins_ui_pick_install(std::string* location, std::string* name, const std::array<std::string, 5>& texts,
                        UTL_listener* step);

    void get_text(int id, std::string& out) override;
    bool set_text(int id, const std::string& text) override;
    bool text_query(int id) override { return id == 0; }
    void run_command(int id) override;
    void update() override;

    const std::string& report() const { return m_report; }

private:
    void refresh();

    std::string* m_location;
    std::string* m_install_name;
    std::string m_seen_install_name;
    std::string m_seen_location;
    std::string m_report;
    std::array<std::string, 5> m_texts;
    UTL_postcard m_notifier;
};
