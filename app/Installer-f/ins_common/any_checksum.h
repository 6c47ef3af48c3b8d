#pragma once
// The wizard step that checks the installation in install_folder against the
// directory just read: it sets the install scope, then polls the engine's
// installed-files check once a frame while the page counts the files scanned.
#include <string>
#include <vector>

#include "app/Installer-f/ins_wizard.h"

// Which files the check (and the install run after it) covers; ints in the order
// the wizards hand them over.
struct any_checksum_switches {
    int program_files = 1;    // files without a scenery tile range
    int scenery_files = 1;    // files with a scenery tile range
    int optional_groups = 1;  // the optional groups 0x10 and 0x20
    int quick_check = 0;      // test existence and size only, no MD5
};

class any_checksum : public wizard_func {
public:
    // texts, already translated: the page title and the page text ("%1:folder path%").
    any_checksum(wizard_collection* owner, const any_checksum_switches& s, std::vector<std::string> texts);
    ~any_checksum() override;

    wizard_target go(wizard_page& page) override;
    // Every entry starts the count from 0 and sets the scope again.
    wizard_func* resolve() override;
    // Finishes a check that was polled in this visit (waits for its workers).
    void on_leave() override;
    // Back passes over the step: the check runs again on the way forward.
    int skip_when_going_back() override { return 1; }

    int position = 0;  // entries of the file table the check has taken in
    int running = 0;   // polled in this visit
    bool program_files;
    bool scenery_files;
    bool optional_groups;
    bool quick_check;
    std::vector<std::string> texts;

private:
    const std::string& text(size_t i) const;
};
