#pragma once
// The network update: welcome (with the beta wish), the server directory, the
// check of the installed files, the disk-space page, the run and the outcome.
#include <string>

#include "app/Installer-f/ins_support_screen.h"
#include "app/Installer-f/ins_wizard.h"
#include "core/GUI/gui_widget_controller.h"

class net_update_wizard;

class net_start : public wizard_func {
public:
    explicit net_start(net_update_wizard* wizard);
    wizard_target go(wizard_page& page) override;
    gui_widget_controller* create_screen() override;
    wizard_func* resolve() override;

private:
    net_update_wizard* m_wizard;
};

class net_check_disk : public wizard_func {
public:
    explicit net_check_disk(wizard_collection* wizard);
    wizard_target go(wizard_page& page) override;
    gui_widget_controller* create_screen() override;
    wizard_func* resolve() override;
};

class net_done : public wizard_finished_step {
public:
    explicit net_done(wizard_collection* wizard);
    wizard_target go(wizard_page& page) override;
};

class net_update_wizard : public wizard_collection {
public:
    // folder: the installation to update (ends in "/"). owner: where Back from the
    // welcome page leads (null for the wizard of start-up). demo: the installation is
    // the free demo. scenery_online: only the scenery files are brought up to date,
    // from the full product's directory.
    net_update_wizard(const std::string& folder, wizard_func* owner, bool demo, bool scenery_online);

    const std::string& folder() const { return m_folder; }

private:
    std::string m_folder;
};

// The welcome page's body: the beta wish and the page that explains betas.
class ins_ui_net_start : public gui_layout_widget_controller {
public:
    ins_ui_net_start();
    void run_command(int id) override;
};
