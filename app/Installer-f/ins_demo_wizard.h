#pragma once
// The free demo over the network into a new folder: the agreement, the server
// directory, the folder and name of the new copy (base files only), the run and
// the outcome.
#include "app/Installer-f/ins_support_screen.h"
#include "app/Installer-f/ins_wizard.h"

class demo_done : public wizard_finished_step {
public:
    explicit demo_done(wizard_collection* wizard);
    wizard_target go(wizard_page& page) override;
    // The support screen while the wizard holds a failure, else none.
    // Forgets the failure, so that the wizard can run again.
};

class demo_install_wizard : public wizard_collection {
public:
    // owner: where Back from the first step leads (the menu's step).
    explicit demo_install_wizard(wizard_func* owner);
};
