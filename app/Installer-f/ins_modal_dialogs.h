#pragma once
// The installer's two modal questions: abort or continue, and what to do with a
// file that the user changed and an update would replace or delete.
#include <string>

#include "core/ui_modal/run_modal.h"

class abort_dialog : public gui_synchronous_widget_controller {
public:
    // Every text already translated.
    abort_dialog(const std::string& title, const std::string& message, const std::string& abort_label,
                 const std::string& abort_text, const std::string& continue_label,
                 const std::string& continue_text);

    // Button 0 aborts; any other continues.
    void run_command(int id) override;
    // Quitting answers abort: the first choice is the one that stops or holds back.
    void answer_quit() override;

    int result = 0;  // 1 abort, 0 continue
};

class file_modified_dialog : public gui_synchronous_widget_controller {
public:
    enum : int { cmd_replace = 0, cmd_keep = 1, cmd_cancel = 4 };
    // gone: the update no longer uses the file, so it would be deleted.
    file_modified_dialog(const std::string& path, int gone);

    // Keeps the secondary button's squisher open.
    float get_value(int) override { return 1.0f; }
    // The button's id; with the folder box set, 2 for replace and 3 for keep.
    void run_command(int id) override;
    // Quitting cancels the installation: the user's file is neither replaced nor deleted.
    void answer_quit() override;

    // 0 replace, 1 keep, 2 and 3 the same for the whole folder, 4 cancel, 5 no answer.
    int result = 5;
};

// Asks abort or continue; 1 abort, 0 continue. Logged under "DLG".
int show_alert(const std::string& title, const std::string& message, const std::string& abort_label,
               const std::string& abort_text, const std::string& continue_label, const std::string& continue_text);

// The engine's changed-file question, answered by the dialog run modally.
int ins_ask_file_modified(const std::string& full_path, int gone);
