/*
 * Implements the installing step. resolve prepares each visit: it resets the counters, plans the
 * update, makes and lists the installation folder, deletes files no longer wanted and, for a disc
 * source, looks for the disc of the first file to fetch. go then calls download_install_poll once
 * a frame and turns its answer into a progress page, the next step, a prompt for a disc or an
 * error question. Stopping, whether after an error or on leaving, aborts the engine run, removes a
 * stopped new installation through m_made and reports statistics. The step shares the global
 * directory with current_disc(), disc_wait_file() and disc_probe_path().
 */
#include "app/Installer-f/ins_common/any_run_install.h"

#include <cstdio>
#include <utility>

#include "app/Installer-f/ins_analytics.h"
#include "app/Installer-f/ins_modal_dialogs.h"
#include "app/Installer-f/ins_tasks/ins_install.h"
#include "app/Installer-f/utils/ins_state.h"
#include "app/Installer-f/utils/ins_text_helpers.h"
#include "app/Installer-f/utils/ins_utils.h"
#include "core/files/FILE_utils.h"
#include "core/files/xmap.h"
#include "core/installer/UTL_installer.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/sockets/UTL_http.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/pref_file.h"
#include "core/utils/TRN_translate.h"
#include "core/utils/cmd_line.h"
#include "core/utils/log.h"
#include "core/utils/product_identity.h"

namespace {

// Answers the current version of the directory's file at index, or null for a negative or
// past-the-end index; callers read null as "no file", for example when the run is finishing.
const ins_file_version* version_at(int index) {
    const ins_file_table& files = ins_get_directory().files;
    if (index < 0 || index >= static_cast<int>(files.size())) return nullptr;
    return &files[static_cast<size_t>(index)].current();
}

// Scans in table order, so a disc run begins with the disc of the lowest-indexed file that still
// needs fetching; -1 when nothing needs downloading.
int first_file_to_fetch() {
    const ins_file_table& files = ins_get_directory().files;
    for (size_t i = 0; i < files.size(); ++i)
        if (files[i].current().needs_download) return static_cast<int>(i);
    return -1;
}

}  // namespace

any_run_install::any_run_install(wizard_collection* owner_, bool new_install_, std::vector<std::string> texts_,
                                 int mode_)
    : wizard_func(owner_, "Install", "Run Install"), new_install(new_install_), texts(std::move(texts_)), mode(mode_) {}

// The empty string is static, so the returned reference stays valid for positions the wizard did
// not supply.
const std::string& any_run_install::text(size_t i) const {
    static const std::string none;
    return i < texts.size() ? texts[i] : none;
}

// The counters are reset on every visit, because the wizard can reach this step again after going
// back.
wizard_func* any_run_install::resolve() {
    fatal_errors = 0;
    next_file = 0;
    current_file = 0;
    running = 0;
    awaiting_disc = 0;

    const std::string folder = install_folder();
    // Only a folder this visit's own mkdir made may be removed again: one that was
    // missing before may have appeared since, with the user's files in it.
    m_made = {};

    // If planning fails, the wizard returns to the previous step before this function makes any
    // folder.
    if (!compute_update(1)) return owner->previous_step(this);
    if (create_install_folders(&m_made.folders) != 0) {
        // Whatever folders it made before the one that failed go with it.
        if (new_install) delete_stopped_install();
        return owner->previous_step(this);
    }
    log_printf(log_info, "DST", "Beginning installation to %s", log_escaped(folder).c_str());
    // Kept in m_made.listed so that removing a stopped new installation knows whether this visit
    // registered it.
    m_made.listed = UTL_register_install(folder);
    delete_unneeded_files();
    // Made a second time after the unneeded files are deleted, recording into the same
    // m_made.folders, so a stopped run can remove these folders too.
    create_install_folders(&m_made.folders);

    ins_directory& dir = ins_get_directory();
    // current_disc() is -2 while no disc has been chosen and -1 for a run that needs none. If the
    // first file's disc is found, find_disc_for_waiting_file sets it, for example to 1; otherwise
    // it stays -2.
    if (dir.source == ins_source::disc) {
        // A disc run starts at the disc of its first file: whatever disc is in the
        // drive now is used only when it is that one; otherwise the first poll asks
        // for it.
        current_disc() = -2;
        const int first = first_file_to_fetch();
        if (first >= 0) {
            disc_wait_file() = first;
            find_disc_for_waiting_file();
        }
    } else {
        current_disc() = -1;
    }
    return this;
}

wizard_target any_run_install::go(wizard_page& page) {
    page.title = text(5);
    // Next stays empty because the step moves on by itself, returning next_step when the poll
    // reports finished.
    page.back = owner->previous_step(this);
    page.next = nullptr;

    // No poll runs while a disc is awaited, and the drives are scanned only after the window
    // system reports new media. Disc numbers start at 0, so disc 1 is shown as "DVD number 2"; a
    // missing file shows "1".
    if (running && awaiting_disc) {
        const ins_file_version* v = version_at(disc_wait_file());
        const int d = v ? v->disc : 0;
        page.title = text(6);
        page.text = TRN_substitute(TRN_translate("Please insert DVD number %1:disk number%, then wait a few moments for "
                                                 "the DVD to be recognized by your computer."),
                                   number_text(d + 1));
        if (MACIBM_media_arrived_flag) {
            // The flag is cleared before scanning, so each arrival is checked once. If the disc is
            // not found, awaiting_disc stays set and the next arrival tries again.
            MACIBM_media_arrived_flag = 0;
            if (find_disc_for_waiting_file()) awaiting_disc = 0;
        }
        return this;
    }

    // Set before the poll, so that leaving from here on stops the engine run in on_leave.
    running = 1;
    // The poll moves next_file and current_file forward through their pointers and reads the disc
    // currently in use.
    switch (download_install_poll(&next_file, current_disc(), &current_file)) {
        case ins_poll_answer::running:
        case ins_poll_answer::error_recorded:
            write_progress_page(page);
            return this;
        case ins_poll_answer::finished:
            running = 0;
            if (new_install) write_preference_files();
            report_statistics(true);
            return owner->next_step(this);
        // The file the engine stopped at becomes the awaited one; the disc in use is ejected, and
        // the next frame shows the prompt.
        case ins_poll_answer::needs_disc:
            disc_wait_file() = next_file;
            awaiting_disc = 1;
            eject_current_disc(true);
            return this;
        case ins_poll_answer::needs_user: {
            // Every error put to the user counts, whatever the answer, and the count goes into the
            // statistics.
            ++fatal_errors;
            const int stop = ask_install_error(text(7), text(8), text(9), text(10), text(11), text(12));
            if (stop) {
                // running is cleared first, so a later on_leave does not abort or report the run
                // again. The error stays in the owner for the finished step, and the wizard moves
                // forward, not back.
                running = 0;
                abort_install();
                if (new_install) delete_stopped_install();
                owner->error_code = get_install_error(owner->error_text, true);
                report_statistics(false);
                return owner->next_step(this);
            }
            // When the user goes on, the error is still recorded in the owner, and polling resumes
            // on the next frame.
            owner->error_code = get_install_error(owner->error_text, true);
            return this;
        }
        default:
            return this;
    }
}

void any_run_install::write_progress_page(wizard_page& page) {
    // The file's starting share is used unless the engine reports a kilobyte total; for example,
    // 300 of 1200 gives 0.25.
    page.progress = file_progress_position(current_file);
    std::vector<std::pair<std::string, float>> rates;
    float done_kb = 0, total_kb = 0;
    get_server_rates(rates, &done_kb, &total_kb);
    if (total_kb > 0) page.progress = done_kb / total_kb;

    if (const ins_file_version* v = version_at(current_file))
        page.progress_text = TRN_substitute(TRN_translate("Installing: %1:file%"), v->path);
    else
        page.progress_text = TRN_translate("Finishing up...");

    // A negative rate marks a server that cannot be reached and is left out of the sum. With 300
    // of 1200 done at rates 30, 60 and -1, seconds is 900 / 90 = 10.
    double rate_sum = 0;
    bool any_in = false;
    for (const auto& r : rates)
        if (r.second >= 0) {
            rate_sum += r.second;
            any_in = true;
        }
    const bool all_out = !rates.empty() && !any_in;
    const double seconds =
        done_kb >= total_kb || rate_sum <= 0 ? 0.0 : (static_cast<double>(total_kb) - done_kb) / rate_sum;

    // An empty rate list is taken as a disc run. When every server is failing, the page shows the
    // retry message instead of an estimate.
    if (rates.empty()) {
        page.text = TRN_translate("Installing files from DVD.");
    } else if (all_out) {
        page.text = TRN_translate("Unable to download. Please check your internet connection.") + "\n" +
                    TRN_translate("The installer will try to download again shortly.") + "\n" +
                    TRN_translate("Press the Back button to cancel installation.");
    } else {
        // n counts failing servers as well, so both the plural and the number include them.
        const int n = static_cast<int>(rates.size());
        page.text = TRN_substitute(
            TRN_translate_plural(n,
                                 "About %1:time% left in the install, downloading at %2:rate% from %3:number% "
                                 "download server.",
                                 "About %1:time% left in the install, downloading at %2:rate% from %3:number% "
                                 "download servers."),
            duration_text(seconds), rate_text(rate_sum), number_text(n));
    }
    // Each server gets its own paragraph: a positive rate, unreachable when negative, still being
    // contacted at zero.
    for (const auto& [server, rate] : rates) {
        page.text += "\n\n";
        if (rate > 0)
            page.text += TRN_substitute(TRN_translate("Downloading at %1:rate% from %2:server%."), rate_text(rate), server);
        else if (rate < 0)
            page.text += TRN_substitute(TRN_translate("Unable to download from server %1:server%."), server);
        else
            page.text += TRN_substitute(TRN_translate("Contacting %1:server%."), server);
    }
}

float any_run_install::file_progress_position(int index) const {
    if (index < 0) return 0.0f;
    const ins_file_version* v = version_at(index);
    // A null version means an index past the last file, which places progress at the end (1.0).
    return v ? v->progress_start : 1.0f;
}

int any_run_install::ask_install_error(const std::string& headline, const std::string& options,
                                       const std::string& stop_label, const std::string& stop_text,
                                       const std::string& go_on_label, const std::string& go_on_text) {
    std::string specific;
    // Passing false fetches the engine's specific message for display only; the caller records the
    // error in the owner separately.
    get_install_error(specific, false);
    const std::string message =
        TRN_substitute("%1:general error%\n\n%2:specific error%.\n\n%3:options%", headline, specific, options);
    return show_alert(TRN_translate("CANCEL INSTALLATION IN PROGRESS?"), message, stop_label, stop_text, go_on_label,
                      go_on_text)
               ? 1
               : 0;
}

int any_run_install::confirm_leave(int) {
    // An unattended run agrees to leave without asking; the cause argument is ignored.
    if (cmd_line_skip_interaction(10)) return 1;
    return show_alert(TRN_translate("CANCEL INSTALLATION IN PROGRESS?"), text(0), text(1), text(2), text(3), text(4))
               ? 1
               : 0;
}

void any_run_install::on_leave() {
    // Only a run under way is stopped, so leaving before the first poll or after the end does no
    // cleanup.
    if (running) stop_run();
    running = 0;
}

void any_run_install::stop_run() {
    abort_install();
    if (new_install) delete_stopped_install();
    report_statistics(false);
}

void any_run_install::delete_stopped_install() { remove_new_installation(install_folder(), m_made); }

void any_run_install::report_statistics(bool complete) {
    ins_progress p;
    get_install_progress(&p);
    const ins_directory& dir = ins_get_directory();
    // The statistics text goes to standard output only for network runs that installed at least
    // one file. The analytics recorder, when there is one, hears of every ending, disc runs
    // included, along with mode.
    if (p.files > 0 && dir.source != ins_source::disc) {
        std::fputs(ins_statistics_text(p, dir.source, dir.product, complete, fatal_errors).c_str(), stdout);
        std::fflush(stdout);
    }
    if (ins_analytics_recorder* recorder = ins_analytics())
        recorder->send_ended_download(p, dir, complete, fatal_errors, mode);
}

int any_run_install::eject_current_disc(bool eject) {
    ins_directory& dir = ins_get_directory();
    if (eject && !dir.disc_root.empty()) {
        FILE_eject_media(dir.disc_root);  // a folder standing in for a drive stays where it is
        // disc_root is cleared, so the next successful find_disc_for_waiting_file fills it again.
        dir.disc_root.clear();
    }
    const ins_file_version* v = version_at(disc_wait_file());
    return v ? v->disc : -1;
}

bool any_run_install::find_disc_for_waiting_file() {
    const int index = disc_wait_file();
    const ins_file_version* v = version_at(index);
    if (!v) return false;
    // A file on disc -1 needs no disc: the run switches to no disc and counts as found.
    if (v->disc == -1) {
        current_disc() = -1;
        return true;
    }
    ins_directory& dir = ins_get_directory();
    const std::string rel = dir.release_folder + "/" + download_name_for_file(v->path, index);
    // The scan's lambda captures nothing, so the relative path reaches it through
    // disc_probe_path().
    disc_probe_path() = rel;
    // Whether a drive holds the file is asked of the file system: the file may be
    // gigabytes long.
    const std::string root = UTL_scan_optical_drives(
        [](const std::string& r) { return xmap_has_data(r + disc_probe_path()) ? 1 : 0; });
    // The existence check is repeated on the returned root. Only on success are the disc number
    // and root set; a failure leaves both unchanged.
    if (!root.empty() && FILE_exists(root + rel)) {
        current_disc() = v->disc;
        dir.disc_root = root;
        return true;
    }
    return false;
}

// Called only after a finished new installation. Neither file is ever overwritten, and no failure
// here stops the step.
void any_run_install::write_preference_files() {
    // The proxy text may carry a user name and password: only the owner reads the file.
    const std::string& rel_prefs = get_product_identity().preferences_folder;
    const std::string prefs = install_folder() + rel_prefs;
    // ouf_open makes only the last missing level; an alert for a deeper one would
    // stop an unattended run, and writing these files never stops the step.
    for (size_t slash = rel_prefs.find('/'); slash != std::string::npos; slash = rel_prefs.find('/', slash + 1))
        FILE_make_dir(install_folder() + rel_prefs.substr(0, slash));
    // The folder may have been the user's all along: preferences found there are the user's own.
    windows_ofstream out;
    // The written _send_analytics value is the stored choice plus one, and a proxy line is added
    // only when a proxy is set.
    if (is_gone(prefs + "Kestrion Analytics.prf") &&
        ouf_open(out, prefs + "Kestrion Analytics.prf", header_text, 10, "no-copyright-string", 0600)) {
        out << "_send_analytics " << ins_state().send_analytics + 1 << "\n";
        const std::string proxy = UTL_http_get_proxy();
        if (!proxy.empty()) out << "_proxy_host " << proxy << "\n";
        out.close();
    }
    windows_ofstream sim;
    if (is_gone(install_folder() + pref_sim_path()) &&
        ouf_open(sim, install_folder() + pref_sim_path(), header_text, 10, "no-copyright-string")) {
        // The simulator preference file holds only the language chosen in the installer, and it
        // too is written only when absent.
        sim << "_lang " << TRN_get_chosen_language() << "\n";
        sim.close();
    }
}
