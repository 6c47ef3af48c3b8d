// The install-run step in a small wizard (a plain disk page, the step, a plain last
// page) over a generated product served by local HTTP servers: whole runs to their
// end, the page texts, the preference files of a new installation, what stopping
// removes, and the questions answered by pointer events in a real window (Xvfb;
// those tests skip without DISPLAY).
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <algorithm>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <sstream>

#include "app/Installer-f/ins_common/any_run_install.h"
#include "app/Installer-f/ins_modal_dialogs.h"
#include "app/Installer-f/ins_tasks/ins_check.h"
#include "app/Installer-f/ins_tasks/ins_install.h"
#include "app/Installer-f/ins_tasks/ins_pipeline.h"
#include "app/Installer-f/utils/ins_state.h"
#include "app/Installer-f/utils/ins_utils.h"
#include "core/GUI/gui_dispatch.h"
#include "core/GUI/gui_frame.h"
#include "core/files/FILE_zip.h"
#include "core/installer/UTL_installer.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/ui/MACIBM_init.h"
#include "core/ui/MACIBM_screen.h"
#include "core/ui/MACIBM_window.h"
#include "core/ui/ktim.h"
#include "core/ui/window_layout.h"
#include "core/ui/window_mgr.h"
#include "core/ui_modal/key_routing.h"
#include "core/utils/MD5.h"
#include "core/utils/TRN_translate.h"
#include "core/utils/cmd_line.h"
#include "core/utils/log.h"
#include "http_test_server.h"
#include "product_gen.h"
#include "test_util.h"
#include "tests/app/app_window_fixture.h"
#include "tests/app/plain_step.h"
#include "tests/engine/install_run_fixture.h"
#include "tests/gfx/shader_fake.h"

namespace {

// The update wizard's thirteen texts.
const std::vector<std::string> update_texts = {
    "Are you sure you want to stop the update? Kestrion 11 will not be usable until the update is finished. You can "
    "resume the update later.",
    "Stop",
    "the update.",
    "Continue",
    "the update process.",
    "Updating",
    "",
    "An error occurred during update:",
    "You can continue with the update and attempt to repair the damaged files later, or you can stop the update and "
    "try again later.",
    "Cancel",
    "the update.",
    "Continue",
    "the update.",
};

const char* const all_out_text =
    "Unable to download. Please check your internet connection.\nThe installer will try to download again "
    "shortly.\nPress the Back button to cancel installation.";

// A button that answers a question of the run, and whether the answer stops it.
struct question_answer {
    const char* button;
    bool stops;
};

using apptest::plain_step;
using kt::encode_spaces;
using kt::read_manifest;

// One automation step per modal frame, in order.
std::deque<std::function<void()>>& script = apptest::modal_script();

class RunInstallStep : public kt::install_run_fixture<apptest::app_window_fixture> {
protected:
    RunInstallStep() : install_run_fixture(2) {}

    void SetUp() override {
        install_run_fixture::SetUp();
        // The tests compare page and dialog texts word for word against English strings, so the
        // language is fixed before any wizard is built.
        TRN_use_english();
        // The tests parse "--script" or "--ui_script" into the global command-line store; this
        // copy is put back in TearDown so one test's mode does not carry into the next.
        saved_cmd_line = cmd_line_store();
        // An unset variable is recorded as nullopt rather than an empty string, so TearDown can
        // unset it again instead of leaving it defined and empty. The disc fixture sets the last
        // of these four.
        for (const char* v : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "KESTRION_OPTICAL_ROOTS"}) {
            const char* old = std::getenv(v);
            saved_env[v] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        ::setenv("XDG_DATA_HOME", (t / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (t / "config").c_str(), 1);
        ::setenv("HOME", (t / "home").c_str(), 1);
        // Analytics are off by default. ANewInstallationGetsBothPreferenceFiles sets 0 and 1 per
        // row and reads the effect back from the written preference file.
        ins_state().send_analytics = 0;
        // The file-modified question goes through ins_ask_file_modified, so a test that has opened
        // a window can answer it with scripted clicks.
        ins_get_hooks().ask_file_modified = ins_ask_file_modified;
        // The folder box flag is global. A value left set by one run would carry into the next
        // run's answers about changed files.
        file_modified_apply_to_folder() = false;
        // Leftover steps from an earlier test would be taken by the first modal frame of this one
        // and click in the wrong dialog.
        script.clear();
    }
    void TearDown() override {
        // The run is stopped and the wizard freed before the base fixture tears down. Later steps
        // may then rely on no pipeline still being in progress.
        abort_install();
        drop_wizard();
        script.clear();
        cmd_line_store() = saved_cmd_line;
        // Each saved variable is restored as it was: set again if it had a value, unset if it had
        // none.
        for (auto& [name, value] : saved_env) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        file_modified_apply_to_folder() = false;
        // The media-arrival flag is global. A disc test that ends before a frame consumes it would
        // leave it at 1 for the next test.
        MACIBM_media_arrived_flag = 0;
        install_run_fixture::TearDown();
    }

    // A real window in which the modal questions run; each modal frame runs the
    // next step of the script.
    void open_window() {
        ASSERT_NO_FATAL_FAILURE(app_window_fixture::open_window());
        // From here on, each modal frame takes the front entry of `script`. Clicks must therefore
        // be queued before the call that opens the dialog, because the modal loop runs inside that
        // call.
        answer_modals_by_script();
        gui_set_root_controller(&root_screen, 1);
    }

    // The directory of a release, as the directory step leaves it, and the check of
    // the installed files, as the checksum step runs it before the install step.
    void load_and_check(const std::string& folder) {
        ASSERT_NO_FATAL_FAILURE(load(folder));
        // No disc is current for a run from the servers. The disc fixture sets 0 here instead, and
        // a disc run may move it to -2 when the drive holds the wrong disc.
        current_disc() = -1;
        ASSERT_NO_FATAL_FAILURE(check_installed());
    }
    // The directory of the release checked, and a fresh wizard for its run.
    void prepare_run(const std::string& folder, bool new_install, int mode) {
        load_and_check(folder);
        build_wizard(new_install, mode);
    }
    // The first release installed afresh, for an update to run over.
    void install_first_release() {
        // The folder is emptied first, so files from an earlier row do not survive into the fresh
        // first release. That includes user-changed files and a half-run update.
        std::filesystem::remove_all(install_folder());
        kt::gen_write_install(p, p.first, kt::gen_scope{}, install_folder());
    }
    // Enters the step and frames until the run has left it; what the run printed.
    std::string run_to_its_end() {
        // The run prints its statistics ("Files: ", "Complete: ", …) to stdout, so stdout is
        // captured around the whole run.
        testing::internal::CaptureStdout();
        enter();
        // This records a failure, rather than stopping the test, if the step is still current
        // after the default 60 seconds.
        EXPECT_TRUE(frames());
        return testing::internal::GetCapturedStdout();
    }
    // Every scripted answer was used up by the question; none is left for later.
    static void expect_question_put() {
        // An entry still queued means the dialog never opened, or closed before all its frames
        // ran.
        EXPECT_TRUE(script.empty()) << "the question was put";
        // The script is cleared even on failure, so the next row or test starts with an empty
        // script.
        script.clear();
    }
    // The wizard of the last run goes, with its driver.
    void drop_wizard() {
        // The driver goes first, since it was built on the disk step. The steps are not deleted
        // one by one: they were created with the wizard as their parent, and go with it.
        driver.reset();
        delete wizard;
        wizard = nullptr;
    }
    // A fresh three-page wizard, disk → run step → Finish, is built on every call, with the driver
    // starting on the disk page. The disc fixture passes its own texts, with entry 6 replaced.
    void build_wizard(bool new_install, int mode, const std::vector<std::string>& texts = update_texts) {
        wizard = new wizard_collection();
        disk = new plain_step(wizard, "Check Disk Space");
        step = new any_run_install(wizard, new_install, texts, mode);
        done = new plain_step(wizard, "Finish");
        wizard->steps = {disk, step, done};
        driver = std::make_unique<ins_wizard_driver>(disk);
    }
    // Next on the disk page: enters the step through its resolve.
    void enter() {
        // One frame on the disk page, then Next. Callers check afterwards whether the step became
        // current; it does not when a question cancels the run during Next.
        driver->frame();
        driver->next();
    }
    // Frames while the step is current, until `until` holds (after a frame) or the
    // step is left; the pages it showed are kept.
    bool frames(const std::function<bool()>& until = nullptr, int seconds = 60) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (driver->current() == step && std::chrono::steady_clock::now() < limit) {
            driver->frame();
            // Only pages shown while the step is still current are kept, so `pages` never holds
            // the disk or Finish page.
            if (driver->current() == step) pages.push_back(driver->page());
            if (until && until()) return true;
            // A short pause between frames keeps the loop from spinning while the run is under
            // way.
            usleep(1000);
        }
        return driver->current() != step;
    }
    // The run keeps going long enough to be interrupted: one changed file of the
    // update comes slowly.
    std::string slow_down_one_file(const kt::gen_release& r, int bytes = 256, int interval_ms = 50) {
        for (auto& f : r.files) {
            const kt::gen_file* old = p.first.find(f.path);
            // For an update, a file equal to its first-release version is already installed and is
            // not downloaded, so slowing it would not slow the run.
            if (&r != &p.first && old && old->cur().md5 == f.cur().md5) continue;
            // Removed files, files under 16000 bytes and files outside the default scope are
            // skipped.
            if (f.cur().gone || f.cur().size < 16000 || !kt::gen_scope{}.wanted(f.cur())) continue;
            // This is the request path the servers see for the file, with spaces encoded as in the
            // download URLs.
            const std::string path = "/dl/" + r.folder + "/" + encode_spaces(kt::gen_download_name(f));
            for (auto& s : servers)
                s->set_fault(path, kt::http_fault_spec(kt::http_fault::slow_drip).with_bytes(static_cast<size_t>(bytes))
                                       .with_interval_ms(interval_ms));
            return f.path;
        }
        ADD_FAILURE() << "no file to slow down";
        return "";
    }
    // Some file is finished: the run is under way but, with one file dripping, not yet done.
    static bool some_files_done() { return get_install_counters().files_done > 0; }

    // This maps each installed file's path, relative to the install folder, to its MD5. The map is
    // empty when the folder does not exist. The keys start right after install_folder(), so they
    // look like "Output/...", matching the manifest paths.
    std::map<std::string, std::string> installed() {
        std::map<std::string, std::string> m;
        if (!std::filesystem::exists(install_folder())) return m;
        for (auto& e : std::filesystem::recursive_directory_iterator(install_folder())) {
            if (e.is_directory()) continue;
            m[e.path().string().substr(install_folder().size())] = md5_hex(kt::read_file(e.path().string()));
        }
        return m;
    }
    // The installation holds exactly the release's files, besides Output and the
    // files named in `except`.
    void expect_release(const std::string& folder, const std::set<std::string>& except = {}) {
        // The manifest is re-read on each call. A folder missing from it yields an empty map,
        // which the next assertion rejects.
        auto want = read_manifest(srv_root + "manifest.txt")[folder];
        ASSERT_FALSE(want.empty());
        auto have = installed();
        for (auto& [path, md5] : want)
            if (!except.count(path)) { EXPECT_EQ(have[path], md5) << path; }
        for (auto& [path, md5] : have)
            if (path.rfind("Output", 0) != 0 && !except.count(path)) { EXPECT_TRUE(want.count(path)) << "not in the release: " << path; }
    }
    // Every file is a whole version from either release.
    void expect_no_damage(const std::set<std::string>& except = {}) {
        // These are every MD5 any version of any file has in either release. A half-written file,
        // or one from elsewhere, matches none of them.
        std::map<std::string, std::set<std::string>> versions;
        for (auto* r : {&p.first, &p.second})
            for (auto& f : r->files)
                for (auto& v : f.versions) versions[f.path].insert(v.md5);
        for (auto& [path, md5] : installed())
            if (path.rfind("Output", 0) != 0 && !except.count(path)) { EXPECT_TRUE(versions[path].count(md5)) << "damaged or foreign: " << path; }
    }
    // An update's changed file that is a plain download.
    const kt::gen_file* changed_plain_file() {
        // This returns the first update file that differs from its first-release version, is in
        // scope, has packing() 0 and is not empty, or nullptr if there is none. Corrupting its
        // download on the servers then corrupts exactly the bytes the run would write.
        for (auto& f : p.second.files) {
            const kt::gen_file* old = p.first.find(f.path);
            if (!old || f.cur().gone || old->cur().gone || f.cur().md5 == old->cur().md5) continue;
            if (kt::gen_scope{}.wanted(f.cur()) && f.cur().packing() == 0 && f.cur().size > 0) return &f;
        }
        return nullptr;
    }
    bool seen_text(const std::string& part) const {
        // Both the main text and the progress line of every kept page are searched.
        for (auto& pg : pages)
            if (pg.text.find(part) != std::string::npos || pg.progress_text.find(part) != std::string::npos) return true;
        return false;
    }
    // Two frames: the click, then the frame that delivers it.
    void click_button(const std::string& label, std::vector<std::string>* texts_seen = nullptr) {
        // The first step collects the open dialog's texts into texts_seen, finds the button by
        // label and queues its click. The second, empty step gives the dialog the frame that
        // delivers the click.
        script.push_back([this, label, texts_seen] {
            if (texts_seen)
                for (std::string& s : dialog_texts()) texts_seen->push_back(std::move(s));
            gui_basic_button* b = apptest::find_button(dialog_tree(), label);
            // ASSERT leaves only the lambda: the failure is recorded and the dialog gets no click
            // from this step.
            ASSERT_NE(b, nullptr) << label;
            push_click(b);
        });
        script.push_back([] {});
    }
    void click_folder_box() {
        script.push_back([this] { push_click(folder_box()); });
        // The second frame checks that the click reached the box and set the global flag.
        script.push_back([] { EXPECT_TRUE(file_modified_apply_to_folder()) << "the click set the folder box"; });
    }

    cmd_line_options saved_cmd_line;
    std::map<std::string, std::optional<std::string>> saved_env;

    // The wizard is owned through this raw pointer and freed in drop_wizard. disk, step and done
    // point into it and are not freed separately.
    wizard_collection* wizard = nullptr;
    plain_step* disk = nullptr;
    any_run_install* step = nullptr;
    plain_step* done = nullptr;
    std::unique_ptr<ins_wizard_driver> driver;
    // Pages from every frames() call since the fixture was made. It is not cleared between rows of
    // a loop, so later rows see earlier rows' pages too.
    std::vector<wizard_page> pages;
};

TEST_F(RunInstallStep, AnUpdateRunsToItsEndWithItsPagesAndStatistics) {
    // The update runs over a complete first release, so only changed files are downloaded.
    install_first_release();
    // The server list as the lookup server gives it; its second server is down and
    // sits out for a second and more at a time.
    kt::gen_write_server_list(p, srv_root, host(0), 2);
    ins_server_list& list = ins_get_server_list();
    ASSERT_EQ(UTL_read_server_list(srv_root + "_lookup_11_/server_list_11.txt", list), 0);
    ASSERT_EQ(list.servers.size(), 2u);
    // The second server is pointed at a host that refuses connections, so each attempt on it
    // fails.
    list.servers[1].host = closed_host();
    // Pipeline waits are scaled by 0.1, so sit-outs are short. The all-out test uses 100 to make
    // them outlast the test.
    ins_get_pipeline_timing().time_scale = 0.1f;
    // The drip keeps the run going for several frames, so some pages carry a download rate.
    slow_down_one_file(p.second, 1024, 20);
    prepare_run(p.beta_folder, false, 1);
    testing::internal::CaptureStdout();
    enter();
    // Without this, frames() would return at once, as if the run had already ended.
    ASSERT_EQ(driver->current(), step);
    EXPECT_TRUE(frames());
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(driver->current(), done);
    EXPECT_EQ(wizard->error_code, 0u) << wizard->error_text;

    expect_release(p.beta_folder);
    const kt::gen_update_plan plan = kt::gen_expected_update(p, kt::gen_scope{});
    // Files the plan removes must be absent after the update.
    for (auto& path : plan.remove) EXPECT_FALSE(kt::file_exists(install_folder() + path)) << path;
    // Only a new installation writes the analytics preference file; the next test checks its
    // contents.
    EXPECT_FALSE(kt::file_exists(install_folder() + "Output/preferences/Kestrion Analytics.prf")) << "an update";
    EXPECT_NE(log_text().find("Beginning installation to " + install_folder()), std::string::npos);

    // "Files: N" counts only the downloaded files of the plan. For example, an update that
    // downloads 5 files prints "Files: 5\n".
    const std::string stats = "Files: " + std::to_string(plan.download.size()) + "\n";
    EXPECT_NE(out.find(stats), std::string::npos) << out;
    for (const char* line : {"Chunks: ", "Total kbytes: ", "DL Time: ", "DL Rate: ", "DL deviation: ", "Retries: ",
                             "Source: 1\n", "Complete: yes\n", "Fatal Errors: 0\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << " in\n" << out;
    // The statistics block is printed in order: the file count before the fatal error count.
    EXPECT_LT(out.find("Files: "), out.find("Fatal Errors: "));

    ASSERT_FALSE(pages.empty());
    // The first frame: no rate yet, so no time left and each server is being contacted.
    // (The down server may already sit out by then.)
    EXPECT_EQ(pages.front().text.substr(0, pages.front().text.find("\n\nContacting Test server 1.\n\n")),
              "About 0 seconds left in the install, downloading at 0 kilobytes/second from 2 download servers.");
    // Every kept page has the update title, Back to the disk page, no Next, and a progress value
    // within 0 to 1.
    for (auto& pg : pages) {
        EXPECT_EQ(pg.title, "Updating");
        EXPECT_EQ(pg.back.step(), disk);
        EXPECT_TRUE(pg.next.is_null());
        EXPECT_GE(pg.progress, 0.0f);
        EXPECT_LE(pg.progress, 1.0f);
    }
    bool named_file = false;
    // At least one frame named one of the downloaded files in its progress line.
    for (auto& pg : pages)
        for (auto& path : plan.download) named_file |= pg.progress_text == "Installing: " + path;
    EXPECT_TRUE(named_file);
    EXPECT_TRUE(seen_text(" from Test server 1.")) << "a server line with a rate";
    EXPECT_TRUE(seen_text("\n\nDownloading at ")) << "a server line with a rate";
    EXPECT_TRUE(seen_text("Unable to download from server Test server 2."));
    // Server 1 stayed reachable throughout, so the every-server-out text never appeared.
    EXPECT_FALSE(seen_text(all_out_text)) << "one server was always in";
    EXPECT_FALSE(seen_text("127.0.0.1")) << "servers are named by their list names";
}

TEST_F(RunInstallStep, EveryServerOutShowsTheWaitingTextAndRecordsNothing) {
    // Both servers refuse connections, so no download can start.
    use_servers({closed_host(), closed_host()});
    ins_get_pipeline_timing().time_scale = 100.0f;  // sit-outs outlast the test: only leaving ends them
    // "--script" makes the run unattended: leaving it asks no question.
    cmd_line_parse_items(cmd_line_store(), "--script x");
    prepare_run(p.final_folder, true, 0);
    enter();
    // Frames run until the waiting text is shown, giving up after 30 seconds.
    ASSERT_TRUE(frames([&] { return seen_text(all_out_text); }, 30));
    const wizard_page& pg = pages.back();
    // The page is the waiting text followed by one "Unable to download" line per server, in list
    // order.
    EXPECT_EQ(pg.text, std::string(all_out_text) +
                           "\n\nUnable to download from server Test server 1.\n\nUnable to download from server Test server 2.");
    EXPECT_EQ(pg.back.step(), disk) << "Back stays open";
    EXPECT_EQ(wizard->error_code, 0u);
    EXPECT_EQ(wizard->error_text, "");
    // Waiting for servers is no error: the pipeline stays up, and error_code and error_text stay
    // empty.
    EXPECT_TRUE(install_pipeline_exists()) << "the run keeps waiting";
    // Leaving (unattended: no question) stops the run.
    EXPECT_EQ(driver->back(), wizard_move::moved);
    EXPECT_EQ(driver->current(), disk);
    EXPECT_FALSE(install_pipeline_exists());
    // Nothing was downloaded, and the folder the run would have made does not remain.
    EXPECT_FALSE(std::filesystem::exists(install_folder())) << "the new installation made nothing to keep";
}

TEST_F(RunInstallStep, ANewInstallationGetsBothPreferenceFiles) {
    struct row {
        int send_analytics;
        const char* analytics;
    } rows[] = {{0, "I\n10 Version\n_send_analytics 1\n"}, {1, "I\n10 Version\n_send_analytics 2\n"}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.send_analytics);
        // Each row starts from no installation, so the run is a true new installation.
        std::filesystem::remove_all(install_folder());
        ins_state().send_analytics = r.send_analytics;
        prepare_run(p.final_folder, true, 0);
        const std::string out = run_to_its_end();
        ASSERT_EQ(driver->current(), done);
        expect_release(p.final_folder);
        EXPECT_NE(out.find("Complete: yes\n"), std::string::npos);
        EXPECT_EQ(kt::read_file(install_folder() + "Output/preferences/Kestrion Analytics.prf"), r.analytics)
            << "no proxy: no _proxy_host line";
        // The main preference file records the chosen language as a number after "_lang".
        EXPECT_EQ(kt::read_file(install_folder() + "Output/preferences/Kestrion.prf"),
                  "I\n10 Version\n_lang " + std::to_string(TRN_get_chosen_language()) + "\n");
        // build_wizard allocates a new wizard per row, so the previous one is freed here.
        drop_wizard();
    }
}

// Leaving an unattended run asks nothing; what stopping removes depends on who
// made the folder.
TEST_F(RunInstallStep, StoppingRemovesOnlyAFolderTheRunMade) {
    cmd_line_parse_items(cmd_line_store(), "--script x");
    struct row {
        const char* name;
        bool new_install;
        const char* folder;     // under the temporary folder
        const char* prepare;    // "" nothing, "empty" an empty folder, "user" a user's file in it, "install" the first
                                // release, "gone" nothing, and the user deletes the folder while the run goes on
        bool deleted;
    } rows[] = {
        {"new installation made by the run", true, "new/", "", true},
        {"new installation made by the run with two levels above, deleted by the user", true, "p1/p2/new/", "gone", true},
        {"new installation into an existing empty folder", true, "empty/", "empty", false},
        {"new installation into a folder holding the user's files", true, "mine/", "user", false},
        {"update", false, "inst/", "install", false},
        {"new installation that is the home folder", true, "home/", "", false},
        {"new installation that is the desktop folder", true, "home/Desktop/", "", false},
    };
    // Each row expects leaving to stop the run and return to the disk page with "Complete: no".
    // The folder is deleted exactly when r.deleted is set.
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // HOME points at t/home, so the home row starts with no home folder and the run makes it.
        // Even so, the run must not delete it.
        std::filesystem::remove_all(t / "home");
        // For the desktop row, the home folder already exists, so only the Desktop folder is new
        // to the run.
        if (std::string(r.folder) == "home/Desktop/") std::filesystem::create_directories(t / "home");
        // Each row's folder name ends with a slash, which installed() and the file paths built on
        // install_folder() rely on.
        install_folder() = t / r.folder;
        const std::string prepare = r.prepare;
        if (prepare == "empty") std::filesystem::create_directories(install_folder());
        if (prepare == "user") kt::write_file(install_folder() + "letter.txt", "the user's own");
        if (prepare == "install") kt::gen_write_install(p, p.first, kt::gen_scope{}, install_folder());
        const kt::gen_release& release = r.new_install ? p.first : p.second;
        // Faults set by the previous row are cleared before slowing one file of this row's
        // release.
        for (auto& s : servers) s->clear_faults();
        slow_down_one_file(release);
        // The first release is installed new, or the second as an update over the prepared first
        // release.
        prepare_run(release.folder, r.new_install, r.new_install ? 0 : 1);
        testing::internal::CaptureStdout();
        enter();
        ASSERT_EQ(driver->current(), step);
        // The run must have finished some file before leaving, so there is something to remove or
        // keep.
        ASSERT_TRUE(frames(some_files_done));
        ASSERT_EQ(driver->current(), step) << "still running";
        // The "gone" row deletes the folder while the run is still current, so stopping finds
        // nothing to remove.
        if (prepare == "gone") std::filesystem::remove_all(install_folder());
        EXPECT_EQ(driver->back(), wizard_move::moved) << "no question in an unattended run";
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(driver->current(), disk);
        EXPECT_FALSE(install_pipeline_exists());
        EXPECT_NE(out.find("Complete: no\n"), std::string::npos) << out;
        EXPECT_EQ(std::filesystem::exists(install_folder()), !r.deleted);
        // Whatever remains must be whole versions from either release. letter.txt is excluded,
        // since it belongs to no release.
        if (!r.deleted) expect_no_damage({"letter.txt"});
        if (prepare == "user") { EXPECT_EQ(kt::read_file(install_folder() + "letter.txt"), "the user's own"); }
        if (prepare == "gone") {
            // Nothing left to remove is no failure; the empty levels the run made go.
            EXPECT_EQ(log_text().find("Recursive delete"), std::string::npos) << log_text();
            // The run made p1/p2/new for this row, and stopping removed all three levels.
            EXPECT_FALSE(std::filesystem::exists(t / "p1"));
        }
        drop_wizard();
        // Each row's folder is removed, so the next row that reuses the path starts without it.
        std::filesystem::remove_all(install_folder());
    }
}

TEST_F(RunInstallStep, TheLeaveQuestionStopsOrGoesOn) {
    if (!have_display()) GTEST_SKIP() << "DISPLAY is not set (scripts/test.sh starts Xvfb)";
    ASSERT_NO_FATAL_FAILURE(open_window());
    // Stop must end the update and leave the installation undamaged; Continue must let the run
    // finish.
    for (const question_answer& r : {question_answer{"Stop", true}, question_answer{"Continue", false}}) {
        SCOPED_TRACE(r.button);
        // Each row installs the first release again, so both answers start from the same
        // installation.
        install_first_release();
        for (auto& s : servers) s->clear_faults();
        // The drip keeps the run going long enough for the question to be asked mid-run.
        slow_down_one_file(p.second, 512, 50);
        prepare_run(p.beta_folder, false, 1);
        testing::internal::CaptureStdout();
        enter();
        ASSERT_TRUE(frames(some_files_done));
        ASSERT_EQ(driver->current(), step);
        std::vector<std::string> texts;
        // The clicks are queued before back(), because the question's modal loop runs inside
        // back().
        click_button(r.button, &texts);
        // back() returns moved when the answer stops the run, and none when the user goes on.
        const wizard_move move = driver->back();
        // Entries the dialog did not use are dropped, so they cannot answer a later dialog.
        script.clear();
        EXPECT_NE(std::find(texts.begin(), texts.end(), "CANCEL INSTALLATION IN PROGRESS?"), texts.end());
        // Entry 0 of the update texts is the body of the leave question.
        EXPECT_NE(std::find(texts.begin(), texts.end(), update_texts[0]), texts.end());
        if (r.stops) {
            EXPECT_EQ(move, wizard_move::moved);
            EXPECT_EQ(driver->current(), disk);
            EXPECT_FALSE(install_pipeline_exists());
            expect_no_damage();
            // An update's folder stays after stopping, even though this run touched its files.
            EXPECT_TRUE(std::filesystem::exists(install_folder())) << "an update is never deleted";
        } else {
            EXPECT_EQ(move, wizard_move::none);
            EXPECT_EQ(driver->current(), step);
            // After Continue the same run goes on to Finish.
            EXPECT_TRUE(frames());
            EXPECT_EQ(driver->current(), done);
            expect_release(p.beta_folder);
        }
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(r.stops ? "Complete: no\n" : "Complete: yes\n"), std::string::npos) << out;
        drop_wizard();
    }
}

TEST_F(RunInstallStep, AnUnattendedRunDrivenByAUiScriptIsStillAsked) {
    if (!have_display()) GTEST_SKIP() << "DISPLAY is not set (scripts/test.sh starts Xvfb)";
    ASSERT_NO_FATAL_FAILURE(open_window());
    // "--ui_script" is an unattended mode that still puts the leave question, unlike "--script" in
    // the tests above.
    cmd_line_parse_items(cmd_line_store(), "--ui_script x");
    install_first_release();
    slow_down_one_file(p.second, 512, 50);
    prepare_run(p.beta_folder, false, 1);
    testing::internal::CaptureStdout();
    enter();
    ASSERT_TRUE(frames(some_files_done));
    click_button("Stop");
    // The Stop answer ends the run, so back() moves to the disk page.
    EXPECT_EQ(driver->back(), wizard_move::moved);
    expect_question_put();
    // The output is discarded; it is captured only to end the capture begun before enter().
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(driver->current(), disk);
}

TEST_F(RunInstallStep, TheErrorQuestionStopsOrGoesOn) {
    if (!have_display()) GTEST_SKIP() << "DISPLAY is not set (scripts/test.sh starts Xvfb)";
    ASSERT_NO_FATAL_FAILURE(open_window());
    // Every download of this file is corrupted below, so the run hits an error it cannot retry
    // past.
    const kt::gen_file* victim = changed_plain_file();
    ASSERT_NE(victim, nullptr);
    const std::string vpath = "/dl/" + p.beta_folder + "/" + encode_spaces(kt::gen_download_name(*victim));
    const std::string old_md5 = p.first.find(victim->path)->cur().md5;
    // This is the result code the run is expected to report for the damaged download; the test
    // compares it by value.
    const result_code damaged = make_error_code(7, 20016);
    for (const question_answer& r : {question_answer{"Cancel", true}, question_answer{"Continue", false}}) {
        SCOPED_TRACE(r.button);
        install_first_release();
        // Every download of the file arrives damaged: past the retry rule.
        for (auto& s : servers) {
            s->clear_faults();
            s->set_fault(vpath, kt::http_fault::corrupt);
        }
        prepare_run(p.beta_folder, false, 1);
        std::vector<std::string> texts;
        // The answer is queued before the run, because the error question is asked during the
        // frames of run_to_its_end.
        click_button(r.button, &texts);
        const std::string out = run_to_its_end();
        expect_question_put();
        EXPECT_NE(std::find(texts.begin(), texts.end(), "CANCEL INSTALLATION IN PROGRESS?"), texts.end());
        bool message = false;
        for (auto& tx : texts)
            message |= tx == "An error occurred during update:\n\n" + result_code_text(damaged) + ".\n\n" + update_texts[8];
        EXPECT_TRUE(message) << "headline, the engine's text and the options";
        // In both rows the error is counted once and the wizard moves on to Finish, carrying the
        // code and its text.
        EXPECT_EQ(step->fatal_errors, 1);
        EXPECT_EQ(driver->current(), done);
        EXPECT_EQ(wizard->error_code, damaged);
        EXPECT_EQ(wizard->error_text, result_code_text(damaged));
        // The old version of the file is kept, since no damaged download is ever written over it.
        EXPECT_EQ(md5_hex(kt::read_file(install_folder() + victim->path)), old_md5) << "the damaged file is not written";
        EXPECT_NE(out.find("Fatal Errors: 1\n"), std::string::npos) << out;
        if (r.stops) {
            EXPECT_NE(out.find("Complete: no\n"), std::string::npos) << out;
            // After Cancel, the run ends incomplete, but every file left is still a whole version.
            expect_no_damage();
        } else {
            EXPECT_NE(out.find("Complete: yes\n"), std::string::npos) << out;
            // After Continue, everything but the damaged file matches the new release.
            expect_release(p.beta_folder, {victim->path});
        }
        drop_wizard();
    }
}

TEST_F(RunInstallStep, StoppingANewInstallationAfterAnErrorRemovesIt) {
    if (!have_display()) GTEST_SKIP() << "DISPLAY is not set (scripts/test.sh starts Xvfb)";
    ASSERT_NO_FATAL_FAILURE(open_window());
    const kt::gen_file* victim = nullptr;
    // The first file of the first release that is in scope, has packing() 0 and is not empty.
    for (auto& f : p.first.files)
        if (!victim && kt::gen_scope{}.wanted(f.cur()) && f.cur().packing() == 0 && f.cur().size > 0) victim = &f;
    ASSERT_NE(victim, nullptr);
    for (auto& s : servers)
        s->set_fault("/dl/" + p.final_folder + "/" + encode_spaces(kt::gen_download_name(*victim)), kt::http_fault::corrupt);
    prepare_run(p.final_folder, true, 0);
    click_button("Cancel");
    const std::string out = run_to_its_end();
    expect_question_put();
    EXPECT_EQ(driver->current(), done);
    EXPECT_EQ(wizard->error_code, make_error_code(7, 20016));
    // A new installation stopped through the error question is deleted, unlike the update in the
    // test above.
    EXPECT_FALSE(std::filesystem::exists(install_folder())) << "the stopped new installation is removed";
    // The search is for "Complete: yes" alone, so this check does not depend on what follows it.
    EXPECT_EQ(out.find("Complete: yes"), std::string::npos) << out;
}

TEST_F(RunInstallStep, EachAnswerAboutAFileTheUserChanged) {
    if (!have_display()) GTEST_SKIP() << "DISPLAY is not set (scripts/test.sh starts Xvfb)";
    ASSERT_NO_FATAL_FAILURE(open_window());
    // Two files of one folder that the user changed and the update keeps.
    std::string first, second;
    std::map<std::string, std::vector<std::string>> by_folder;
    for (auto& f : p.second.files) {
        const kt::gen_file* old = p.first.find(f.path);
        // Only files in both releases, in scope in both, and still present in the update are
        // chosen, so the update would write over each chosen file.
        if (!old || f.cur().gone || !kt::gen_scope{}.wanted(old->cur()) || !kt::gen_scope{}.wanted(f.cur())) continue;
        // Top-level files have no folder and cannot share one.
        if (f.path.find('/') == std::string::npos) continue;
        auto& list = by_folder[f.path.substr(0, f.path.rfind('/'))];
        list.push_back(f.path);
        // The pair comes from the first folder, in file order, to reach two such files. Later
        // folders do not replace it.
        if (list.size() == 2 && first.empty()) {
            first = list[0];
            second = list[1];
        }
    }
    ASSERT_FALSE(first.empty());
    struct row {
        const char* name;
        std::vector<std::string> clicks;  // "box" ticks the folder box
        bool first_replaced, second_replaced, cancelled;
    };
    const std::vector<row> rows = {
        {"replace, then keep", {"Overwrite the Old File", "Keep the Old File"}, true, false, false},
        {"keep, then replace", {"Keep the Old File", "Overwrite the Old File"}, false, true, false},
        {"replace the folder", {"box", "Overwrite the Old File"}, true, true, false},
        {"keep the folder", {"box", "Keep the Old File"}, false, false, false},
        {"cancel", {"Cancel the Installation"}, false, false, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        install_first_release();
        // Both files are changed after the first release is installed, so the update finds them
        // modified.
        for (auto* path : {&first, &second}) kt::write_file(install_folder() + *path, "changed by the user " + *path);
        file_modified_apply_to_folder() = false;
        // The log is truncated, so the "Beginning installation to" check in the cancel row sees
        // only this row's run.
        log_stream().open(t / "log.txt", std::ios_base::out | std::ios_base::trunc);
        prepare_run(p.beta_folder, false, 1);
        // The answers are queued before enter(), because the questions are asked while Next
        // resolves into the step. A "box" entry takes two frames.
        for (auto& c : r.clicks) {
            if (c == "box") click_folder_box();
            else click_button(c);
        }
        // The number of requests to the servers before the run. A cancelled run must add none.
        int hits = 0;
        for (auto& s : servers) hits += s->total_hits();
        testing::internal::CaptureStdout();
        enter();
        // After a folder answer, the second file gets no question, so each row's queue is used up
        // exactly.
        EXPECT_TRUE(script.empty()) << "one question per file, none after a folder answer";
        script.clear();
        if (r.cancelled) {
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(driver->current(), disk) << "back on the disk page";
            EXPECT_FALSE(install_pipeline_exists()) << "the run never starts";
            int after = 0;
            for (auto& s : servers) after += s->total_hits();
            EXPECT_EQ(after, hits);
            EXPECT_EQ(log_text().find("Beginning installation to"), std::string::npos);
        } else {
            EXPECT_TRUE(frames());
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(driver->current(), done);
            std::set<std::string> kept;
            if (!r.first_replaced) kept.insert(first);
            if (!r.second_replaced) kept.insert(second);
            expect_release(p.beta_folder, kept);
        }
        // Each file holds the update's version if it was replaced, and the user's text if it was
        // kept.
        for (auto [path, replaced] : {std::pair{first, r.first_replaced}, std::pair{second, r.second_replaced}}) {
            const std::string now = kt::read_file(install_folder() + path);
            if (replaced) EXPECT_EQ(md5_hex(now), p.second.find(path)->cur().md5) << path;
            else EXPECT_EQ(now, "changed by the user " + path) << path;
        }
        drop_wizard();
    }
}

// The discs stand in folders named by KESTRION_OPTICAL_ROOTS: one "drive", a link
// that the test points at either disc.
class RunInstallStepFromDiscs : public RunInstallStep {
protected:
    // The old link is removed first, because create_directory_symlink fails if the path exists.
    // Removing a missing path returns false without throwing.
    void insert(const char* disc) {
        std::filesystem::remove(drive);
        std::filesystem::create_directory_symlink(srv_root + disc, drive);
    }
    // The directory as the disc steps leave it: read from a disc, disc 0 current,
    // whichever disc is in the drive; then the check of the installed files.
    void load_disc_directory(const char* disc_in_drive) {
        insert(disc_in_drive);
        ::setenv("KESTRION_OPTICAL_ROOTS", drive.c_str(), 1);
        // The directory file is unzipped from disc 1 into t/dir, whichever disc is in the drive.
        std::filesystem::create_directories(t / "dir/");
        ASSERT_EQ(FILE_unzip_file(srv_root + "disc1/" + p.final_folder + "/directory.txt.zip", t / "dir/", nullptr), 0u);
        ins_directory& dir = ins_get_directory();
        // The directory is read with source 2, and the assertion confirms it keeps that source.
        ASSERT_EQ(UTL_read_directory(t / "dir/directory.txt", dir, 2), 0);
        ASSERT_EQ(dir.source, 2);
        dir.release_folder = p.final_folder;
        // The root points at the drive link, so insert() changes which disc the run reads without
        // touching the directory.
        dir.disc_root = drive + "/";
        current_disc() = 0;
        ASSERT_NO_FATAL_FAILURE(check_installed());
        // Entry 6, empty in the update texts, becomes the disc prompt page's title, as the first
        // disc test checks.
        std::vector<std::string> texts = update_texts;
        texts[6] = "Insert the Next Disc";
        build_wizard(true, 0, texts);
    }
    // Disc numbers in the prompt start at 1 and current_disc starts at 0. For example,
    // prompt_for(2) is shown while current_disc() is 0 and disc 2 is awaited.
    static std::string prompt_for(int number) {
        return "Please insert DVD number " + std::to_string(number) +
               ", then wait a few moments for the DVD to be recognized by your computer.";
    }
    // Only the latest kept page counts, so a prompt seen and then replaced does not match.
    bool last_is(const std::string& text) const { return !pages.empty() && pages.back().text == text; }
    bool seen_prompt(int number) const {
        for (auto& pg : pages)
            if (pg.text == prompt_for(number)) return true;
        return false;
    }

    // The drive is a path under the temporary folder, made and repointed by insert().
    std::string drive = t / "drive";
};

TEST_F(RunInstallStepFromDiscs, ADiscRunStartsAtTheDiscOfItsFirstFileAndAsksForEachDisc) {
    // Disc 2 is in the drive at the start, though the run begins with disc 1.
    ASSERT_NO_FATAL_FAILURE(load_disc_directory("disc2"));  // the wrong disc is in the drive at the start
    testing::internal::CaptureStdout();
    enter();
    ASSERT_EQ(driver->current(), step);
    // -2 right after enter() marks that the disc in the drive was not accepted as the first one.
    ASSERT_EQ(current_disc(), -2) << "the disc that happens to be in is not taken for the first disc";
    ASSERT_TRUE(frames([&] { return last_is(prompt_for(1)); }, 20));
    EXPECT_EQ(pages.back().title, "Insert the Next Disc");
    // Nothing was installed while the wrong disc sat in the drive.
    EXPECT_TRUE(installed().empty()) << "nothing was read from the disc that was in";

    // A medium arrives, but it is the same wrong disc: the prompt stays.
    MACIBM_media_arrived_flag = 1;
    // One frame is enough to consume the arrival and look at the drive again.
    driver->frame();
    EXPECT_EQ(MACIBM_media_arrived_flag, 0) << "the arrival is consumed";
    EXPECT_EQ(driver->page().text, prompt_for(1));

    // The first disc arrives: the run goes on until it needs the second.
    insert("disc1");
    // The arrival flag is what makes the run look at the drive again after the link is changed.
    MACIBM_media_arrived_flag = 1;
    ASSERT_TRUE(frames([&] { return last_is(prompt_for(2)); }));
    EXPECT_EQ(MACIBM_media_arrived_flag, 0);
    // current_disc stays 0 while disc 2 is awaited, and moves to 1 once it is found.
    EXPECT_EQ(current_disc(), 0);
    EXPECT_TRUE(seen_text("Installing files from DVD."));
    EXPECT_FALSE(installed().empty());

    insert("disc2");
    MACIBM_media_arrived_flag = 1;
    EXPECT_TRUE(frames());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(driver->current(), done);
    EXPECT_EQ(current_disc(), 1);
    expect_release(p.final_folder);
    // No statistics block is printed for a run from discs.
    EXPECT_EQ(out.find("Files: "), std::string::npos) << "a disc run prints no statistics";
    EXPECT_TRUE(kt::file_exists(install_folder() + "Output/preferences/Kestrion.prf"));
}

TEST_F(RunInstallStepFromDiscs, TheRightDiscInTheDriveIsUsedWithoutAPrompt) {
    ASSERT_NO_FATAL_FAILURE(load_disc_directory("disc1"));
    testing::internal::CaptureStdout();
    enter();
    // The right disc is taken at once on enter(), with no arrival needed.
    EXPECT_EQ(current_disc(), 0);
    EXPECT_EQ(ins_get_directory().disc_root, drive + "/");
    ASSERT_TRUE(frames([&] { return last_is(prompt_for(2)); }));
    testing::internal::GetCapturedStdout();
    // The first prompt never appears when the right disc is already in the drive.
    EXPECT_FALSE(seen_prompt(1));
    EXPECT_FALSE(installed().empty());
}

// The file a disc run waits for is looked for on each media arrival: one of 2 GiB
// used to be read whole on the main thread only to learn that it was there. It is
// found without a byte of it read.
TEST_F(RunInstallStepFromDiscs, TheAwaitedFileIsFoundWithoutBeingRead) {
    ASSERT_NO_FATAL_FAILURE(load_disc_directory("disc1"));
    testing::internal::CaptureStdout();
    enter();
    ASSERT_TRUE(frames([&] { return last_is(prompt_for(2)); }));
    const ins_directory& dir = ins_get_directory();
    // This is the directory index of the file the run waits for on disc 2. Its download name is
    // built from that index and the file's path.
    const int index = disc_wait_file();
    ASSERT_GE(index, 0);
    const std::string awaited = srv_root + "disc2/" + dir.release_folder + "/" +
                                download_name_for_file(dir.files[static_cast<size_t>(index)].current().path, index);
    ASSERT_TRUE(kt::file_exists(awaited)) << awaited;
    // Zeros up to 2 GiB that take no disk (a sparse file).
    ASSERT_EQ(::truncate(awaited.c_str(), 2LL << 30), 0);
    insert("disc2");
    MACIBM_media_arrived_flag = 1;
    // These are the bytes this thread has read so far. The check counts only the main thread,
    // where the frame runs.
    const long long before = kt::bytes_read_by_this_thread();
    driver->frame();
    const long long read = kt::bytes_read_by_this_thread() - before;
    testing::internal::GetCapturedStdout();
    // A negative count means the system does not count a thread's reads. It is checked after the
    // frame, so the frame is still driven.
    ASSERT_GE(before, 0) << "the system does not count the bytes a thread reads";
    // Fewer than 1 MiB read shows the awaited file was found without reading its 2 GiB.
    EXPECT_LT(read, 1 << 20) << "bytes read";
    EXPECT_EQ(step->awaiting_disc, 0) << "the disc asked for was found";
    EXPECT_EQ(current_disc(), 1);
    EXPECT_EQ(dir.disc_root, drive + "/");
}

// Leaving while a disc is awaited stops the run like leaving a running one.
TEST_F(RunInstallStepFromDiscs, LeavingWhileADiscIsAwaitedStopsTheRun) {
    // "--script" makes leaving ask no question while a disc is awaited.
    cmd_line_parse_items(cmd_line_store(), "--script x");
    ASSERT_NO_FATAL_FAILURE(load_disc_directory("disc1"));
    testing::internal::CaptureStdout();
    enter();
    ASSERT_TRUE(frames([&] { return last_is(prompt_for(2)); }));
    ASSERT_FALSE(installed().empty());
    // Back during the disc prompt stops the run just as it does a download run.
    EXPECT_EQ(driver->back(), wizard_move::moved);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(driver->current(), disk);
    EXPECT_FALSE(install_pipeline_exists());
    // Files were already copied from disc 1, and the new installation is still removed.
    EXPECT_FALSE(std::filesystem::exists(install_folder())) << "the stopped new installation is removed";
    EXPECT_EQ(out.find("Files: "), std::string::npos) << "a disc run prints no statistics";
}

}  // namespace
