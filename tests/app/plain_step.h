#pragma once
// A wizard step of a test wizard that only shows its title and offers Back and Next.
#include <string>

#include "app/Installer-f/ins_wizard.h"

namespace apptest {

class plain_step : public wizard_func {
public:
    plain_step(wizard_collection* w, const std::string& name) : wizard_func(w, name, name) {}
    wizard_target go(wizard_page& page) override {
        page.title = title;
        page.back = previous();
        page.next = next();
        return this;
    }
};

}  // namespace apptest
