#pragma once
// The wizard step shared by every installing wizard that brings the installation
// folder into line with the install directory: it plans the update on entry, then
// polls the engine's install run once a frame and shows its progress, the download
// servers, or the prompt for the next product disc.
#include <string>
#include <vector>

#include "app/Installer-f/ins_wizard.h"
#include "app/Installer-f/utils/ins_utils.h"

class any_run_install : public wizard_func {
public:
    // The texts, already translated, by position: 0 the leave question, 1-4 its
    // stop label and sentence and its go-on label and sentence, 5 the page title,
    // 6 the title while a disc is awaited, 7 the headline of an install error, 8 the
    // options after it, 9-12 the stop and go-on labels and sentences after an error.
    // mode: 0 new installation, 1 update, 2 add or remove scenery.
    any_run_install(wizard_collection* owner, bool new_install, std::vector<std::string> texts, int mode);

    wizard_target go(wizard_page& page) override;
    wizard_func* resolve() override;
    void on_leave() override;
    int confirm_leave(int cause) override;

    // Prints the run's statistics on standard output (not for a disc run, nor when
    // no file was installed).
    void report_statistics(bool complete);
    // The install-error question: 1 stop, 0 go on.
    int ask_install_error(const std::string& headline, const std::string& options, const std::string& stop_label,
                          const std::string& stop_text, const std::string& go_on_label,
                          const std::string& go_on_text);
    // Looks for the disc of disc_wait_file() in the optical drives and makes it current.
    bool find_disc_for_waiting_file();
    // Ejects the disc in use when asked; answers the disc number of disc_wait_file().
    int eject_current_disc(bool eject);
    // 0 before the first file, 1 past the last, else the file's share of the run.
    float file_progress_position(int index) const;

    // The text at a position ("" beyond the list).
    const std::string& text(size_t i) const;

    bool new_install;
    std::vector<std::string> texts;
    int mode;
    int fatal_errors = 0;
    int next_file = 0;
    int current_file = 0;
    int running = 0;
    int awaiting_disc = 0;

private:
    void write_progress_page(wizard_page& page);
    void write_preference_files();
    // Deletes what a stopped new installation made: the installation folder only while
    // it is the one this visit's own mkdir made and no folder the user lives in (else
    // the empty folders the visit made in it), and the folders above it that the visit
    // made while they are empty.
    void delete_stopped_install();
    void stop_run();

    // The folders this visit's mkdir made, and whether it listed the installation.
    ins_new_install_marks m_made;
};
