#pragma once
// Adding and removing scenery regions of an existing installation: welcome, the
// full product's directory, a quick scan of the installed scenery, the world map,
// the run that installs and deletes, and the finished page. In upgrade mode a demo
// copy becomes a full installation and goes straight on into an update.
#include <memory>
#include <string>

#include "app/Installer-f/ins_support_screen.h"
#include "app/Installer-f/ins_wizard.h"

class add_remove_scenery_wizard;
class net_update_wizard;

// Asked before a large scenery install from a downloaded directory starts: true to
// go on, false to stay on the map. Nothing is asked below 30 GiB of download or
// when the directory came from a product disc.
bool long_install_warning();

class add_remove_scenery_standalone_start : public wizard_func {
public:
    add_remove_scenery_standalone_start(add_remove_scenery_wizard* wizard, bool upgrade);
    wizard_target go(wizard_page& page) override;

private:
    add_remove_scenery_wizard* m_wizard;
    bool m_upgrade;
};

class dvd_edit_scenery : public wizard_func {
public:
    explicit dvd_edit_scenery(wizard_collection* wizard);
    wizard_target go(wizard_page& page) override;
    gui_widget_controller* create_screen() override;
    // Every entry starts again from the scenery the installation holds.
    wizard_func* resolve() override;
    int confirm_leave(int cause) override;
};

class dvd_done_scenery : public wizard_finished_step {
public:
    dvd_done_scenery(wizard_collection* wizard, bool upgrade);
    ~dvd_done_scenery() override;
    wizard_target go(wizard_page& page) override;
    // After a successful run: a fresh update wizard for install_folder; in upgrade
    // mode its first step is where the installer goes next.
    wizard_func* resolve() override;

    // The update wizard built by the last successful entry; null before.
    net_update_wizard* follow_on() const { return m_update.get(); }

private:
    bool m_upgrade;
    std::unique_ptr<net_update_wizard> m_update;
};

class add_remove_scenery_wizard : public wizard_collection {
public:
    // folder: the installation to change (ends in "/"; empty: the user picks one). upgrade: a demo copy becomes
    // a full installation. owner: where Back from the welcome page leads (null for
    // the wizard of start-up).
    add_remove_scenery_wizard(const std::string& folder, bool upgrade, wizard_func* owner);

    const std::string& folder() const { return m_folder; }

private:
    std::string m_folder;
};
