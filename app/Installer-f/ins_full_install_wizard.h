#pragma once
// A new installation of the full product, from the product discs or over the
// network: welcome (only as the wizard of start-up), the directory, the location,
// the agreement, the scenery on the world map, the run and the finished page, which offers an
// update of a copy installed from disc and the simulator.
#include <memory>

#include "app/Installer-f/ins_support_screen.h"
#include "app/Installer-f/ins_wizard.h"

class full_install_wizard;
class net_update_wizard;

class dvd_start : public wizard_func {
public:
    explicit dvd_start(full_install_wizard* wizard);
    wizard_target go(wizard_page& page) override;
    // Every entry starts from the installations known now and no folder.
    wizard_func* resolve() override;
};

class dvd_scenery_install : public wizard_func {
public:
    explicit dvd_scenery_install(wizard_collection* wizard);
    wizard_target go(wizard_page& page) override;
    gui_widget_controller* create_screen() override;
    // Checks the new folder (every file missing for an empty one) and recomputes the totals.
    wizard_func* resolve() override;
    int confirm_leave(int cause) override;
};

class dvd_done_install : public wizard_finished_step {
public:
    explicit dvd_done_install(wizard_collection* wizard);
    ~dvd_done_install() override;
    wizard_target go(wizard_page& page) override;
    // After a successful run: a fresh update wizard for install_folder.
    wizard_func* resolve() override;

    // The update wizard built by the last successful entry; null before.
    net_update_wizard* follow_on() const { return m_update.get(); }

private:
    std::unique_ptr<net_update_wizard> m_update;
};

class full_install_wizard : public wizard_collection {
public:
    // owner: the menu step that Back from the first step leads to (null for the
    // wizard of start-up). from_menu: no welcome step.
    full_install_wizard(wizard_func* owner, bool from_menu);
};
