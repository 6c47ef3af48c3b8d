#pragma once
// The main menus that start-up opens when no folder was named, and the wizard
// behind "Run Kestrion Now". A menu builds all its follow-on wizards at once with
// its own step as their owner, so Back from their first steps returns to it.
#include <memory>
#include <string>

#include "app/Installer-f/ins_wizard.h"

class add_remove_scenery_wizard;
class demo_install_wizard;
class full_install_wizard;
class main_menu_brand_new_wizard;
class main_menu_existing_install_wizard;
class net_update_wizard;
class run_sim_wizard;

class main_menu_brand_new : public wizard_func {
public:
    explicit main_menu_brand_new(main_menu_brand_new_wizard* wizard);
    wizard_target go(wizard_page& page) override;

    main_menu_brand_new_wizard* wizard;
};

class main_menu_existing_install : public wizard_func {
public:
    explicit main_menu_existing_install(main_menu_existing_install_wizard* wizard);
    wizard_target go(wizard_page& page) override;
    // Re-reads the known installations: a follow-on wizard may have added one.
    wizard_func* resolve() override;

    main_menu_existing_install_wizard* wizard;
};

// Picks the copy to run. With one known copy the simulator starts at once; a
// start is tried once per entry or Next, and a failed one is explained on the page.
class pick_run_sim : public wizard_func {
public:
    explicit pick_run_sim(wizard_collection* wizard);
    wizard_target go(wizard_page& page) override;
    gui_widget_controller* create_screen() override;
    wizard_func* resolve() override;
    void on_leave() override;

private:
    bool m_started = false;  // a start was asked for since the step was entered
    std::string m_tried;     // the copy of the last start
};

class run_sim_wizard : public wizard_collection {
public:
    explicit run_sim_wizard(wizard_func* owner);
};

class main_menu_brand_new_wizard : public wizard_collection {
public:
    main_menu_brand_new_wizard();
    ~main_menu_brand_new_wizard() override;

    std::unique_ptr<demo_install_wizard> demo;
    std::unique_ptr<full_install_wizard> full;
};

class main_menu_existing_install_wizard : public wizard_collection {
public:
    main_menu_existing_install_wizard();
    ~main_menu_existing_install_wizard() override;

    std::unique_ptr<net_update_wizard> update;
    std::unique_ptr<net_update_wizard> update_scenery;
    std::unique_ptr<run_sim_wizard> run;
    std::unique_ptr<add_remove_scenery_wizard> scenery;
    std::unique_ptr<full_install_wizard> full;
};

// Why the program at the path cannot be started, as the launch checks it; "" when
// nothing visible stands in its way.
std::string ins_sim_start_problem(const std::string& path);
