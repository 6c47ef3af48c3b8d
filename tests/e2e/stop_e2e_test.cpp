// Stopping the real program while it installs: the harness's quit, SIGTERM, the
// window's close request and a display that goes away (its server killed, the
// window destroyed by another client, or the program's second connection closed)
// during a new installation and during an update, Cancel of a new installation, a
// stop while the folder dialog is open, a logout (the display ending during the
// shutdown), and console clients that leave while their command waits in a modal screen. One
// download is served a few bytes at a time, so each stop comes while a transfer is
// in flight.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e_fixture.h"
#include "loopback_connect.h"

// Last: their macros (None, Status) would rename what the others declare.
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>

namespace {

// A new installation from the brand-new menu, as far as its destination page.
const std::string to_destination = R"(I
1000
CLI_SCRIPT
wait text "What would you like to install?" 60
click "Install an Kestrion Product Purchase"
wait text "Pick Install Destination for" 120
wait 1
)";

// On to the scenery page of a new installation to PLACE.
const std::string to_scenery = to_destination + R"(set_installer_destination "PLACE"
click Continue
wait text "I agree to the terms of the EULA" 30
check "I agree to the terms of the EULA"
wait 0.5
press return
wait text "Click on the world map to select the scenery" 120
wait 1
)";

const std::string new_install_script = to_scenery + R"(press return
wait text "Installing Kestrion" 60
echo installation_running
STOP
)";

const char* const update_script = R"(I
1000
CLI_SCRIPT
wait text "Kestrion 11 Web Updater" 60
wait 1
press enter
wait text "enough free disk space" 120
wait 1
press return
wait text "Updating" 60
echo installation_running
STOP
)";

std::string script_with(const std::string& script, const std::string& stop, const std::string& place = "") {
    return e2e::replaced(e2e::replaced(script, "STOP", stop), "PLACE", place);
}

// How the program is stopped once the installation runs.
enum class stop_by { harness_quit, sigterm, close_then_cancel, display_killed, window_destroyed, second_connection_closed };

struct stop_row {
    const char* name;
    stop_by how;
    int exit_code;
    const char* log_line;  // a line the stop writes to the log, once; "" for none
};

// A display that goes away is a quit that asks nobody, and a run that failed.
const stop_row stop_rows[] = {
    {"the harness's quit", stop_by::harness_quit, 0, ""},
    {"SIGTERM", stop_by::sigterm, 0, ""},
    {"the window's close request, answered Cancel", stop_by::close_then_cancel, 0, ""},
    {"the display server killed", stop_by::display_killed, 1,
     "The display was lost: the connection to the X server failed.\n"},
    {"the window destroyed by another client", stop_by::window_destroyed, 1,
     "The display was lost: the program's window was destroyed by another program.\n"},
    {"the program's second connection closed by the server", stop_by::second_connection_closed, 1,
     "The display was lost: the connection to the X server failed.\n"},
};

int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// Closes the program's second X connection (the one SDL keeps for wake-ups) from the
// server's side: of the clients the server knows the program's process by, the one
// that does not own the window (whose id, shifted right by 21 bits, is its owner's
// index). Then the pointer moves over the window, and SDL sends a wake-up on the
// dead connection. False when the program holds no other connection.
bool close_second_connection(const std::string& display, pid_t program, unsigned long window) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    // The program may end, and its window go, while the pointer still moves.
    XErrorHandler before = XSetErrorHandler(ignore_x_error);
    XResClientIdSpec all{0, XRES_CLIENT_ID_PID_MASK};  // client 0: every client
    long count = 0;
    XResClientIdValue* ids = nullptr;
    std::vector<XID> others;
    if (XResQueryClientIds(d, 1, &all, &count, &ids) == Success) {
        for (long i = 0; i < count; ++i)
            if (XResGetClientPid(&ids[i]) == program && ids[i].spec.client >> 21 != window >> 21)
                others.push_back(ids[i].spec.client);
        XResClientIdsDestroy(count, ids);
    }
    for (XID client : others) XKillClient(d, client);
    XSync(d, False);
    for (int i = 0; i < 20 && !others.empty(); ++i) {
        XWarpPointer(d, None, window, 0, 0, 0, 0, 40 + 10 * i, 40 + 5 * i);
        XSync(d, False);
        usleep(50000);
    }
    XSetErrorHandler(before);
    XCloseDisplay(d);
    return others.size() == 1;
}

// The script's last lines for each way of stopping: the signals, the close request
// and the display's end come from the test while the script waits.
std::string stop_lines(stop_by how, const std::string& cancel_label) {
    switch (how) {
        case stop_by::harness_quit: return "wait 2\nquit\n";
        case stop_by::sigterm:
        case stop_by::display_killed:
        case stop_by::window_destroyed:
        case stop_by::second_connection_closed:
            return "wait 600\n";
        case stop_by::close_then_cancel:
            return "wait text \"CANCEL INSTALLATION IN PROGRESS?\" 600\nwait 1\nclick \"" + cancel_label + "\"\nwait 600\n";
    }
    return "";
}

class E2eStop : public e2e::product_test {
protected:
    E2eStop() : e2e::product_test(31, 40, 4u << 20) {}

    // Serves the largest base file of the release a few bytes at a time from each of
    // the folders; answers its path.
    std::string hold_one_download(const kt::gen_release& release, const std::vector<std::string>& folders) {
        kt::gen_scope everything;
        const kt::gen_file* held = nullptr;
        for (const kt::gen_file& f : release.files)
            if (!f.cur().gone && everything.wanted(f.cur()) && !f.cur().tiles() && f.cur().packing() != 192 &&
                f.path.find(' ') == std::string::npos && (!held || f.cur().size > held->cur().size))
                held = &f;
        if (!held) return "";
        for (const std::string& folder : folders) hold("/dl/" + folder + "/" + kt::gen_download_name(*held));
        return held->path;
    }

    void hold(const std::string& url) {
        held_urls.push_back(url);
        site->server->set_fault(url, kt::http_fault_spec(kt::http_fault::slow_drip).with_bytes(64).with_interval_ms(50));
    }

    int held_hits() const {
        int n = 0;
        for (const std::string& u : held_urls) n += site->server->hits(u);
        return n;
    }

    std::unique_ptr<e2e::installer_run> start(const std::string& script, const std::vector<std::string>& args) {
        std::ofstream(work / "stop.txt") << script;
        std::vector<std::string> all{"--ui_script=stop.txt", "--lookup_host=" + site->lookup_host()};
        all.insert(all.end(), args.begin(), args.end());
        return std::make_unique<e2e::installer_run>(*home, display->name(), all, work.path());
    }

    // Stops the run as the row says once its installation runs; the exit code, with
    // the bound only ending a hang (a stop that hangs answers -2). A display killed
    // is replaced by a new one for the runs that follow.
    int stop_and_wait(e2e::installer_run& run, stop_by how) {
        if (!run.wait_log("installation_running\n", 1, 300)) return -3;
        if (how == stop_by::close_then_cancel) {
            run.wait_log("Executing:     wait text CANCEL INSTALLATION IN PROGRESS? 600\n");
            run.request_close();
        } else if (how == stop_by::harness_quit) {
            run.wait_log("Executing:     quit\n");
        } else {
            run.wait_log("Executing:     wait 600\n");
            if (how == stop_by::sigterm) {
                run.signal(SIGTERM);
            } else if (how == stop_by::window_destroyed) {
                if (!run.destroy_window()) return -4;
            } else if (how == stop_by::second_connection_closed) {
                if (!close_second_connection(display->name(), run.pid(), run.window())) return -6;
            } else {
                const bool ended = display->end_server();
                display = std::make_unique<e2e::x_display>();
                if (!ended) return -5;
            }
        }
        return run.wait_exit(how == stop_by::close_then_cancel ? 60 : 10);
    }

    // The row's exit code and log line. Under AddressSanitizer a report also ends
    // with 1: none may be there.
    void expect_ended_as(const stop_row& r, int code, e2e::installer_run& run) {
        EXPECT_EQ(code, r.exit_code) << "-2 is a hang\n" << run.out() << run.err() << run.log();
        EXPECT_EQ(run.err().find("AddressSanitizer"), std::string::npos) << run.err();
        if (*r.log_line) {
            EXPECT_EQ(run.log_count(r.log_line), 1) << run.log();
        }
        EXPECT_EQ(run.log_count("The display was lost"), *r.log_line ? 1 : 0) << run.log();
    }

    // Starts the program as a user does (no script on its command line, so that alerts
    // wait for an answer) and runs the script through its console; the console's
    // client, or null when there is none.
    std::unique_ptr<e2e::installer_run> start_with_console(const std::string& script,
                                                           std::unique_ptr<kt::text_client>& console) {
        std::ofstream(work / "install.txt") << script;
        // The console's port is read from the log: not from the last run's.
        std::filesystem::remove(*home / "installer log.txt");
        auto run = std::make_unique<e2e::installer_run>(
            *home, display->name(),
            std::vector<std::string>{"--testing", "--lookup_host=" + site->lookup_host(),
                                     "--analytics_host=" + kt::http_test_server::closed_host()},
            work.path());
        console.reset();
        if (const int port = e2e::console_port(*run); port != 0) {
            console = std::make_unique<kt::text_client>(port);
            if (console->connected) console->send("script install.txt\r");
            else console.reset();
        }
        return run;
    }

    std::string known() const {
        const std::string f = *home / ".local/share/kestrion_install_11.txt";
        return kt::file_exists(f) ? kt::read_file(f) : "";
    }

    // The programs' private temporary folders still there, one a line.
    std::string temp_folders() const {
        std::string names;
        for (const auto& e : std::filesystem::directory_iterator(*home / "tmp"))
            if (e.path().filename().string().rfind("kestrion-", 0) == 0) names += e.path().filename().string() + "\n";
        return names;
    }

    kt::temp_dir work;  // the program's working folder
    std::vector<std::string> held_urls;
};

TEST_F(E2eStop, AStoppedNewInstallationIsRemovedAndTheProgramEnds) {
    const std::string held = hold_one_download(site->product.first, {site->product.final_folder, site->product.full_folder});
    ASSERT_NE(held, "");
    const std::string place = *home / "apps/";
    std::filesystem::create_directories(place);
    const std::string inst = place + "Kestrion 11/";
    for (const stop_row& r : stop_rows) {
        SCOPED_TRACE(r.name);
        std::filesystem::remove_all(inst);
        auto run = start(script_with(new_install_script, stop_lines(r.how, "Cancel"), place), {"--analytics_host=" + kt::http_test_server::closed_host()});
        ASSERT_TRUE(run->wait_window()) << run->log() << run->err();
        const int code = stop_and_wait(*run, r.how);
        const std::string out = run->out(), log = run->log();
        expect_ended_as(r, code, *run);
        EXPECT_GE(held_hits(), 1) << "the installation never reached the held download";
        EXPECT_FALSE(std::filesystem::exists(inst)) << "the stopped installation's folder is still there";
        EXPECT_TRUE(std::filesystem::exists(place));
        EXPECT_EQ(known(), "") << "the removed installation is still listed";
        // The engine was stopped once, its run reported unfinished, and nothing
        // started again after the step was left.
        EXPECT_EQ(e2e::count_of(out, "Start time: "), 1) << out;
        EXPECT_NE(out.find("Complete: no\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("could not be saved"), std::string::npos) << out;
        EXPECT_EQ(log.find("could not be saved"), std::string::npos) << log;
        EXPECT_NE(log.find("Clean exit from threads."), std::string::npos) << log;
    }
}

// The program waits on the scenery page for the keys the test sends once it has
// changed PLACE.
const std::string to_scenery_script = to_scenery + "echo at_scenery\nwait 600\n";

// Making the installation folder failed (the place was a file by then), the folder
// alert was answered and the wizard went back a page; the place then became a folder
// already holding "Kestrion 11" with the user's file. The installation that runs in
// it on Next is the user's folder: SIGTERM while it runs keeps it, and the file.
TEST_F(E2eStop, AFolderThatAppearsAfterAFailedCreationIsTheUsersAndIsKept) {
    hold_one_download(site->product.first, {site->product.final_folder, site->product.full_folder});
    ASSERT_FALSE(held_urls.empty());
    const std::string place = *home / "apps/", inst = place + "Kestrion 11/";
    std::filesystem::create_directories(place);
    std::unique_ptr<kt::text_client> console;
    auto run = start_with_console(script_with(to_scenery_script, "", place), console);
    ASSERT_TRUE(console) << run->log();
    ASSERT_TRUE(run->wait_window()) << run->log() << run->err();
    ASSERT_NE(console->read_through("at_scenery", 300).find("at_scenery"), std::string::npos) << run->log();
    std::filesystem::remove_all(place);
    kt::write_file(place.substr(0, place.size() - 1), "a file where the place was\n");
    ASSERT_TRUE(run->key("Return"));
    usleep(1000000);  // the folder alert is up
    run->screenshot("own_folder_alert");
    ASSERT_TRUE(run->key("Return"));
    // The alert's text is logged once it is answered.
    ASSERT_TRUE(run->wait_log("An error occurred while creating new folders.", 1, 60)) << run->log();
    EXPECT_NE(run->log().find("Error: Not a directory"), std::string::npos) << run->log();

    std::filesystem::remove(place.substr(0, place.size() - 1));
    kt::write_file(inst + "my notes.txt", "the user's own\n");
    // Next on the page the wizard went back to; the bound only ends a hang.
    for (int i = 0; i < 60 && run->log_count("Beginning installation to") == 0; ++i) {
        if (i % 10 == 0) {
            ASSERT_TRUE(run->key("Return"));
        }
        usleep(200000);
    }
    ASSERT_EQ(run->log_count("Beginning installation to"), 1) << run->log();
    EXPECT_EQ(run->log_count("An error occurred while creating new folders."), 1) << run->log();
    for (int i = 0; i < 600 && held_hits() == 0; ++i) usleep(100000);
    ASSERT_GE(held_hits(), 1) << "the installation never reached the held download";
    ASSERT_TRUE(run->signal(SIGTERM));
    EXPECT_EQ(run->wait_exit(10), 0) << "-2 is a hang\n" << run->err() << run->log();
    ASSERT_TRUE(kt::file_exists(inst + "my notes.txt")) << "the user's folder was deleted\n" << run->log();
    EXPECT_EQ(kt::read_file(inst + "my notes.txt"), "the user's own\n");
    EXPECT_EQ(run->log_count("Keeping " + inst + ": it existed before the installation."), 1) << run->log();
    EXPECT_EQ(run->log().find("Recursive delete"), std::string::npos) << run->log();
    // The empty folders the run made in it go, and so does the listing it added: the
    // next start would offer a partial copy that was never installed.
    for (const auto& e : std::filesystem::recursive_directory_iterator(inst))
        if (e.is_directory()) {
            EXPECT_FALSE(std::filesystem::is_empty(e.path())) << e.path();
        }
    EXPECT_EQ(known(), "") << "the stopped installation is still listed";
}

// While a new installation runs, the user puts a folder of their own of the same name,
// or a link to a folder of their data, where the installation's folder was (the run's
// own moved away, in one step). However the run is stopped, what the user put there
// is kept, with its file, and the installation is no longer listed.
TEST_F(E2eStop, AFolderPutInPlaceOfTheNewInstallationIsTheUsersAndIsKept) {
    hold_one_download(site->product.first, {site->product.final_folder, site->product.full_folder});
    ASSERT_FALSE(held_urls.empty());
    const std::string place = *home / "apps/", inst = place + "Kestrion 11", users = place + "users";
    const std::string mine = "the user's own\n";
    const struct {
        const char* name;
        bool link;
        const stop_row& stop;
    } rows[] = {{"a folder of the same name, then SIGTERM", false, stop_rows[1]},
                {"a link to the user's data, then the close request answered Cancel", true, stop_rows[2]},
                {"a folder of the same name, then the display ends", false, stop_rows[3]}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::filesystem::remove_all(place);
        std::filesystem::remove_all(*home / "data");
        std::filesystem::create_directories(place);
        if (r.link) {
            kt::write_file(*home / "data/my notes.txt", mine);
            std::filesystem::create_directory_symlink(*home / "data", users);
        } else {
            kt::write_file(users + "/my notes.txt", mine);
        }
        auto run = start(script_with(new_install_script, stop_lines(r.stop.how, "Cancel"), place),
                         {"--analytics_host=" + kt::http_test_server::closed_host()});
        ASSERT_TRUE(run->wait_window()) << run->log() << run->err();
        ASSERT_TRUE(run->wait_log("installation_running\n", 1, 300)) << run->log();
        for (int i = 0; i < 600 && held_hits() == 0; ++i) usleep(100000);
        ASSERT_GE(held_hits(), 1) << "the installation never reached the held download";
        ASSERT_NE(known().find(inst + "/\n"), std::string::npos) << "listed while it runs";
        if (r.stop.how == stop_by::sigterm) run->screenshot("swapped_install");
        ASSERT_EQ(::renameat2(AT_FDCWD, users.c_str(), AT_FDCWD, inst.c_str(), RENAME_EXCHANGE), 0) << std::strerror(errno);
        const int code = stop_and_wait(*run, r.stop.how);
        expect_ended_as(r.stop, code, *run);
        const std::string notes = r.link ? *home / "data/my notes.txt" : inst + "/my notes.txt";
        ASSERT_TRUE(kt::file_exists(notes)) << "the user's folder was deleted\n" << run->log();
        EXPECT_EQ(kt::read_file(notes), mine);
        EXPECT_EQ(std::filesystem::is_symlink(inst), r.link);
        EXPECT_EQ(run->log_count("Keeping " + inst + "/: it is not the folder the installation made.\n"), 1) << run->log();
        EXPECT_EQ(run->log().find("Recursive delete"), std::string::npos) << run->log();
        EXPECT_EQ(known(), "") << "the user's folder is listed as an installation";
    }
}

// A folder that was missing when the destination page looked, and that appears with
// the user's preferences while the scenery page shows, is the user's: the finished
// installation writes only the preference files that are missing.
TEST_F(E2eStop, AFinishedInstallationKeepsPreferencesTheUserHadThere) {
    const std::string place = *home / "apps/", inst = place + "Kestrion 11/";
    std::filesystem::create_directories(place);
    auto run = start(script_with(to_scenery_script, "", place), {"--analytics_host=" + kt::http_test_server::closed_host()});
    ASSERT_TRUE(run->wait_window()) << run->log() << run->err();
    ASSERT_TRUE(run->wait_log("at_scenery\n", 1, 300)) << run->log();
    ASSERT_TRUE(run->wait_log("Executing:     wait 600\n")) << run->log();
    const std::string users = "I\n1100 Version\n_lang 3\n_my_setting 42\n";
    kt::write_file(inst + "Output/preferences/Kestrion.prf", users);
    ASSERT_TRUE(run->key("Return"));
    // The bound only ends a hang.
    for (int i = 0; i < 1800 && run->out().find("Complete: ") == std::string::npos && run->running(); ++i)
        usleep(100000);
    EXPECT_NE(run->out().find("Complete: yes\n"), std::string::npos) << run->out() << run->log();
    ASSERT_TRUE(run->signal(SIGTERM));
    EXPECT_EQ(run->wait_exit(10), 0) << "-2 is a hang\n" << run->err() << run->log();
    EXPECT_EQ(kt::read_file(inst + "Output/preferences/Kestrion.prf"), users) << "the user's preferences were rewritten";
    // The one that was missing is written.
    ASSERT_TRUE(kt::file_exists(inst + "Output/preferences/Kestrion Analytics.prf"));
    EXPECT_NE(kt::read_file(inst + "Output/preferences/Kestrion Analytics.prf").find("_send_analytics "), std::string::npos);
}

// A fatal alert while a new installation runs (a script loaded from the console, or
// the "--ui_script" itself, stops at a line it cannot parse), or the alert of an
// assertion (a script that cannot be read): whether the alert is answered, a SIGTERM
// passes it over or the display ends under it, and in an automated run where nobody
// is asked, the installation is left as a quit leaves it (removed and unlisted) and
// the program ends with 1.
TEST_F(E2eStop, AFatalAlertDuringANewInstallationRemovesItAndEndsWithOne) {
    hold_one_download(site->product.first, {site->product.final_folder, site->product.full_folder});
    ASSERT_FALSE(held_urls.empty());
    const std::string place = *home / "apps/";
    std::filesystem::create_directories(place);
    const std::string inst = place + "Kestrion 11/";
    std::ofstream(work / "bad.txt") << "I\n1000\nCLI_SCRIPT\nno such command\n";
    enum class then { answered, sigterm, display_killed, nobody_asked };
    struct alert_kind {
        const char* script;   // the script the installation's own loads
        const char* printed;  // what comes to standard output before the alert; null: nothing
        const char* boxed;    // the alert's first text, in its log box
    };
    const alert_kind fatal{"bad.txt", "Couldn't parse the line:", "Couldn't parse the line:"};
    const alert_kind assertion{"nosuch.txt", nullptr, "ERROR: unable to read command line script."};
    const struct {
        const char* name;
        then what;
        alert_kind alert;
    } rows[] = {{"the alert answered", then::answered, fatal},
                {"SIGTERM while the alert waits", then::sigterm, fatal},
                {"the display ended while the alert waits", then::display_killed, fatal},
                {"an automated run, where the alert is only logged", then::nobody_asked, fatal},
                {"an assertion's alert answered", then::answered, assertion},
                {"SIGTERM while an assertion's alert waits", then::sigterm, assertion},
                {"the display ended while an assertion's alert waits", then::display_killed, assertion}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::filesystem::remove_all(inst);
        const std::string script =
            script_with(new_install_script, "wait 1\nscript " + std::string(r.alert.script) + "\nwait 600\n", place);
        std::unique_ptr<e2e::installer_run> run;
        std::unique_ptr<kt::text_client> console;
        if (r.what == then::nobody_asked) {
            run = start(script, {"--analytics_host=" + kt::http_test_server::closed_host()});
        } else {
            run = start_with_console(script, console);
            ASSERT_TRUE(console) << run->log();
        }
        ASSERT_TRUE(run->wait_window()) << run->log() << run->err();
        // A console's script answers its client; the "--ui_script" writes to the log.
        if (console)
            ASSERT_NE(console->read_through("installation_running", 300).find("installation_running"), std::string::npos)
                << run->log();
        else
            ASSERT_TRUE(run->wait_log("installation_running\n", 1, 300)) << run->log();
        // The alert comes in the frame that starts the script line; the console hears
        // nothing more, standard error does.
        const std::string loading = "Executing:     script " + std::string(r.alert.script) + "\n";
        for (int i = 0; i < 1200 && run->err().find(loading) == std::string::npos && run->running(); ++i)
            usleep(50000);  // the bound only ends a hang
        ASSERT_NE(run->err().find(loading), std::string::npos) << run->err() << run->log();
        if (r.alert.printed) {
            for (int i = 0; i < 1200 && run->out().find(r.alert.printed) == std::string::npos && run->running(); ++i)
                usleep(50000);  // the bound only ends a hang
            ASSERT_NE(run->out().find(r.alert.printed), std::string::npos) << run->out() << run->log();
        }
        if (r.what != then::nobody_asked) usleep(1000000);  // the alert is up
        if (r.what == then::answered) {
            ASSERT_TRUE(run->key("Return"));
        } else if (r.what == then::sigterm) {
            ASSERT_TRUE(run->signal(SIGTERM));
        } else if (r.what == then::display_killed) {
            const bool ended = display->end_server();
            display = std::make_unique<e2e::x_display>();
            ASSERT_TRUE(ended);
        }
        EXPECT_EQ(run->wait_exit(30), 1) << "-2 is a hang\n" << run->out() << run->err() << run->log();
        EXPECT_EQ(run->err().find("AddressSanitizer"), std::string::npos) << run->err();
        EXPECT_EQ(run->log_count("E/SYS: | " + std::string(r.alert.boxed) + "\n"), 1) << run->log();
        EXPECT_GE(held_hits(), 1) << "the installation never reached the held download";
        EXPECT_FALSE(std::filesystem::exists(inst)) << "the installation's folder is still there";
        EXPECT_EQ(known(), "") << "the removed installation is still listed";
        EXPECT_EQ(temp_folders(), "") << "the fatal end left its temporary folder";
    }
}

TEST_F(E2eStop, AStoppedUpdateEndsTheProgramAndTheNextUpdateFinishesIt) {
    kt::gen_scope scope;
    for (const kt::gen_file& f : site->product.first.files)
        if (f.cur().tiles() && f.path.find("/Earth nav data/") != std::string::npos &&
            f.path.rfind("Global Scenery/Kestrion 11 Demo Areas/", 0) != 0)
            scope.cells.emplace_back(f.cur().x0, f.cur().y0);
    // A changed file of the beta release, held.
    const kt::gen_update_plan plan = kt::gen_expected_update(site->product, scope);
    std::string held;
    for (const std::string& path : plan.download) {
        const kt::gen_file* f = site->product.second.find(path);
        if (f && f->cur().packing() != 192 && f->path.find(' ') == std::string::npos && f->cur().size > 8 * 1024) {
            held = path;
            hold("/dl/" + site->product.beta_folder + "/" + kt::gen_download_name(*f));
            break;
        }
    }
    ASSERT_NE(held, "");
    for (const stop_row& r : stop_rows) {
        SCOPED_TRACE(r.name);
        std::filesystem::remove_all(dest);
        kt::run_result d = e2e::run_engine_driver(
            *home, {"install", "--dest", dest, "--lookup_host", site->lookup_host(), "--release", "final"});
        ASSERT_EQ(d.exit_code, 0) << d.out << d.err;
        const std::string listed = known();
        auto run = start(script_with(update_script, stop_lines(r.how, "Stop")), {"BTA" + dest});
        ASSERT_TRUE(run->wait_window()) << run->log() << run->err();
        const int code = stop_and_wait(*run, r.how);
        const std::string out = run->out();
        expect_ended_as(r, code, *run);
        EXPECT_GE(held_hits(), 1) << "the update never reached the held download";
        EXPECT_EQ(out.find("Start time: "), out.rfind("Start time: ")) << out;
        // An update stopped keeps the installation where it is.
        EXPECT_TRUE(std::filesystem::exists(dest + "Kestrion")) << "the stopped update removed the installation";
        EXPECT_EQ(known(), listed);
        // What it left, the next update repairs. A lost display leaves the update by
        // the same road as SIGTERM: the repair, slow behind the held download, is
        // shown for the rows that end with 0.
        if (r.exit_code != 0) continue;
        kt::run_result again = e2e::run_engine_driver(
            *home, {"update", "--dest", dest, "--lookup_host", site->lookup_host(), "--release", "beta", "--tiles",
                    "installed"});
        EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
        EXPECT_EQ(e2e::joined(e2e::installation_differences(site->product.second, scope, dest, plan.remove)), "");
        kt::run_result check = e2e::run_engine_driver(
            *home, {"check", "--dest", dest, "--lookup_host", site->lookup_host(), "--release", "beta", "--tiles",
                    "installed"});
        EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
    }
}

// SIGTERM while a disc installation waits for the next disc: the wait ends, the new
// installation goes, the program ends.
TEST_F(E2eStop, SIGTERMWhileTheInstallationWaitsForTheNextDiscEndsIt) {
    const std::string place = *home / "apps/";
    std::filesystem::create_directories(place);
    ASSERT_EQ(::rename((site->root / "disc1").c_str(), home->optical_drive().c_str()), 0);
    auto run = start(e2e::replaced(R"(I
1000
CLI_SCRIPT
wait text "guide you through the process of installing" 60
press return
wait text "Pick Install Destination for" 60
set_installer_destination "PLACE"
wait 1
press return
wait text "I agree to the terms of the EULA" 30
wait 1
check "I agree to the terms of the EULA"
wait 0.5
press return
wait text "Select Scenery" 60
wait 1
click "Select All"
wait 1
press return
wait text "Please insert DVD number 2" 300
echo installation_running
wait 600
)", "PLACE", place),
                     {});
    ASSERT_TRUE(run->wait_window()) << run->log() << run->err();
    EXPECT_EQ(stop_and_wait(*run, stop_by::sigterm), 0) << run->out() << run->err() << run->log();
    EXPECT_FALSE(std::filesystem::exists(place + "Kestrion 11/")) << "the stopped installation's folder is still there";
    EXPECT_EQ(known(), "");
}

// A process that runs (a zombie has ended).
bool process_alive(pid_t pid) {
    const std::string stat_file = "/proc/" + std::to_string(pid) + "/stat";
    const std::string stat = kt::file_exists(stat_file) ? kt::read_file(stat_file) : "";
    const size_t p = stat.rfind(')');
    return p != std::string::npos && p + 2 < stat.size() && stat[p + 2] != 'Z';
}

// SIGTERM, SIGINT or the window destroyed under the program while the folder dialog
// is open: the dialog, and what its program started, end with the program, which
// ends as it does on any page (a lost display is a run that failed).
TEST_F(E2eStop, AStopWhileTheFolderDialogIsOpenEndsTheDialogAndTheProgram) {
    const std::string pids = *home / "zenity-pids.txt";
    // The dialog stand-in starts a long wait, notes its own process and the wait's,
    // and would answer a folder when the wait ends.
    const std::string stub = R"(#!/bin/sh
sleep 30 &
echo "$$ $!" > 'PIDS.new'
mv 'PIDS.new' 'PIDS'
wait
echo 'CHOSEN'
)";
    kt::write_file(*home / "bin/zenity", e2e::replaced(e2e::replaced(stub, "PIDS", pids), "CHOSEN", *home / "chosen/"));
    ::chmod((*home / "bin/zenity").c_str(), 0755);
    const struct {
        const char* name;
        int signal;  // 0: the window is destroyed by another client
        int exit_code;
    } rows[] = {{"SIGTERM", SIGTERM, 0}, {"SIGINT", SIGINT, 0}, {"the window destroyed", 0, 1}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::filesystem::remove(pids);
        auto run = start(to_destination + "click \"Change Destination\"\nwait 600\n",
                         {"--analytics_host=" + kt::http_test_server::closed_host()});
        ASSERT_TRUE(run->wait_window()) << run->log() << run->err();
        for (int i = 0; i < 1200 && !kt::file_exists(pids) && run->running(); ++i) usleep(50000);  // bound: a hang
        ASSERT_TRUE(kt::file_exists(pids)) << "the folder dialog never opened\n" << run->log();
        pid_t dialog = 0, waiting = 0;
        std::istringstream(kt::read_file(pids)) >> dialog >> waiting;
        ASSERT_GT(dialog, 0);
        ASSERT_GT(waiting, 0);
        ASSERT_TRUE(r.signal ? run->signal(r.signal) : run->destroy_window());
        EXPECT_EQ(run->wait_exit(2), r.exit_code) << "-2: still running after 2 s\n" << run->out() << run->err() << run->log();
        // The dialog ended with the program; what it started goes at the same moment.
        EXPECT_FALSE(process_alive(dialog)) << "the dialog still runs";
        for (int i = 0; i < 40 && process_alive(waiting); ++i) usleep(50000);
        EXPECT_FALSE(process_alive(waiting)) << "what the dialog started still runs";
        if (process_alive(waiting)) ::kill(waiting, SIGKILL);
        if (process_alive(dialog)) ::kill(-dialog, SIGKILL);
        EXPECT_EQ(known(), "");
    }
}

// A desktop's logout: SIGTERM (or the window's close request), then the X server
// ends, at any moment of the shutdown that follows. The shutdown never waits on the
// dead display: it finishes (preferences written, log closed, temporary folder
// removed) and the program ends with the run's exit code: 0, the quit having come
// first (also when the server goes before the run loop has ended), but 1 after a
// scripted check that failed or a fatal alert, whatever ends the process.
TEST_F(E2eStop, ALogoutEndsTheProgramWheneverTheDisplayGoesDuringItsShutdown) {
    const std::string shutting_down = "; shutting down.\n";
    const std::string prefs = *home / ".local/share/Kestrion Installer.prf";
    enum class run_kind { plain, failed_check, fatal_alert };
    struct row {
        run_kind kind;
        bool close_request;  // else SIGTERM
        bool after_run_loop;  // the delay counts from the shutdown's first line, else from the quit
        int delay_ms;         // to the server's end
        int exit_code;
    };
    std::vector<row> rows;
    for (int ms = 0; ms <= 39; ms += 3) rows.push_back({run_kind::plain, false, true, ms, 0});
    for (int ms : {0, 10, 20, 30}) rows.push_back({run_kind::plain, true, true, ms, 0});
    for (int ms : {0, 1, 3, 6}) rows.push_back({run_kind::plain, false, false, ms, 0});
    for (int ms : {0, 10, 20, 30}) rows.push_back({run_kind::failed_check, false, true, ms, 1});
    for (int ms : {5, 15, 30}) rows.push_back({run_kind::fatal_alert, false, false, ms, 1});
    std::ofstream(work / "bad.txt") << "I\n1000\nCLI_SCRIPT\nno such command\n";
    // After a failed check the script goes on at its test's end.
    std::ofstream(work / "check.txt") << "I\n1000\nCLI_SCRIPT\ntest logout\nwait text \"What would you like to install?\" 60\n"
                                          "expect ui nothing\nend\necho check_done\nwait 600\n";
    std::ofstream(work / "idle.txt") << "I\n1000\nCLI_SCRIPT\nwait 600\n";
    for (const row& r : rows) {
        static const char* const kinds[] = {"", "a failed check, then ", "a fatal alert, then "};
        SCOPED_TRACE(std::string(kinds[static_cast<int>(r.kind)]) + (r.close_request ? "close request" : "SIGTERM") +
                     ", the display ends " + std::to_string(r.delay_ms) + " ms after " +
                     (r.after_run_loop ? "the shutdown began" : "the quit"));
        std::filesystem::remove(prefs);
        std::filesystem::remove(*home / "installer log.txt");  // the console's port is read from it
        std::vector<std::string> args{"--lookup_host=" + site->lookup_host(),
                                      "--analytics_host=" + kt::http_test_server::closed_host()};
        if (r.kind == run_kind::failed_check) args.insert(args.end(), {"--ui_script=check.txt", "--prefs"});
        // A quit within the run loop: a script that has started waiting shows it runs.
        if (r.kind == run_kind::plain && !r.after_run_loop) args.insert(args.end(), {"--ui_script=idle.txt", "--prefs"});
        if (r.kind == run_kind::fatal_alert) args.push_back("--testing");
        auto run = std::make_unique<e2e::installer_run>(*home, display->name(), args, work.path());
        ASSERT_TRUE(run->wait_window()) << run->log() << run->err();
        if (r.kind == run_kind::failed_check) {
            ASSERT_TRUE(run->wait_log("check_done\n")) << run->log();
        } else if (r.kind == run_kind::plain && !r.after_run_loop) {
            ASSERT_TRUE(run->wait_log("Executing:     wait 600\n")) << run->log();
        } else if (r.kind == run_kind::fatal_alert) {
            // A script loaded from the console stops at a line it cannot parse: the
            // fatal alert waits for an answer.
            const int port = e2e::console_port(*run);
            ASSERT_NE(port, 0) << run->log();
            kt::text_client c(port);
            ASSERT_TRUE(c.connected);
            c.send("script bad.txt\r");
            for (int i = 0; i < 1200 && run->out().find("Couldn't parse the line:") == std::string::npos; ++i)
                usleep(50000);  // the bound only ends a hang
            ASSERT_NE(run->out().find("Couldn't parse the line:"), std::string::npos) << run->out() << run->log();
            usleep(500000);
        }
        ASSERT_TRUE(r.close_request ? run->request_close() : run->signal(SIGTERM));
        if (r.after_run_loop) {
            // Polled closely, so that the server ends within the shutdown's first moments.
            // A close request that came before the first page was up is sent again.
            for (int i = 0; i < 20000 && run->log_count(shutting_down) == 0 && run->running(); ++i) {
                if (r.close_request && i % 2000 == 1999) run->request_close();
                usleep(500);
            }
            ASSERT_EQ(run->log_count(shutting_down), 1) << run->log();
        }
        if (r.delay_ms) usleep(r.delay_ms * 1000);
        const bool ended = display->end_server();
        display = std::make_unique<e2e::x_display>();
        ASSERT_TRUE(ended);
        EXPECT_EQ(run->wait_exit(5), r.exit_code) << "-2: still running after 5 s\n" << run->out() << run->err() << run->log();
        const std::string log = run->log();
        // A fatal end writes no preferences.
        if (r.kind != run_kind::fatal_alert) {
            EXPECT_EQ(e2e::count_of(log, "Writing the installer preferences."), 1) << log;
            EXPECT_TRUE(kt::file_exists(prefs)) << "the preferences were not written";
        }
        if (r.kind == run_kind::failed_check) {
            EXPECT_EQ(e2e::count_of(run->out(), "Test run failed: 1 check(s) failed.\n"), 1) << run->out();
        }
        EXPECT_LE(e2e::count_of(log, "The display was lost"), 1) << log;
        EXPECT_EQ(temp_folders(), "") << "the shutdown left its temporary folder";
    }
}

// The console: a client whose command waits in a modal screen leaves, and another
// client goes on. Under AddressSanitizer a session freed too early is reported.
class E2eStopConsole : public E2eStop {
protected:
    std::unique_ptr<e2e::installer_run> start_console() {
        auto run = std::make_unique<e2e::installer_run>(
            *home, display->name(),
            std::vector<std::string>{"--testing", "--telnet_port=0", "BTA" + dest, "--lookup_host=" + site->lookup_host()},
            work.path());
        EXPECT_TRUE(run->wait_window()) << run->log() << run->err();
        EXPECT_TRUE(run->wait_log("Telnet console listening on 127.0.0.1:")) << run->log();
        return run;
    }

    void install_first_release() {
        kt::run_result d = e2e::run_engine_driver(
            *home, {"install", "--dest", dest, "--lookup_host", site->lookup_host(), "--release", "final"});
        ASSERT_EQ(d.exit_code, 0) << d.out << d.err;
    }

    // Whatever the second client then does, the program carries on and ends as it
    // should: 0, or 1 after a failed check.
    void expect_carries_on(e2e::installer_run& run, kt::text_client& b, int exit_code) {
        b.send("echo still_here\r");
        EXPECT_NE(b.read_through("still_here\r\nstill_here\r\n").find("still_here\r\nstill_here\r\n"), std::string::npos)
            << run.log();
        b.send("quit\r");
        EXPECT_EQ(run.wait_exit(60), exit_code) << run.out() << run.err();
        EXPECT_EQ(run.err().find("AddressSanitizer"), std::string::npos) << run.err();
    }
};

TEST_F(E2eStopConsole, AClientLeavingWhileItsLeaveQuestionShowsLeavesTheOthersWorking) {
    install_first_release();
    if (HasFatalFailure()) return;
    const kt::gen_update_plan plan = kt::gen_expected_update(site->product, kt::gen_scope{});
    for (const std::string& path : plan.download)
        if (const kt::gen_file* f = site->product.second.find(path)) hold("/dl/" + site->product.beta_folder + "/" + kt::gen_download_name(*f));
    auto run = start_console();
    const int port = e2e::console_port(*run);
    ASSERT_NE(port, 0) << run->log();
    {
        kt::text_client a(port);
        ASSERT_TRUE(a.connected);
        a.send("wait text \"Kestrion 11 Web Updater\" 60\rwait 1\rpress enter\rwait text \"enough free disk space\" 120\r"
               "wait 1\rpress return\rwait text Updating 60\rwait 1\rpress escape\r");
        const std::string said = a.read_through("Executing:     press escape\r\n", 300);
        ASSERT_NE(said.find("Executing:     press escape\r\n"), std::string::npos) << said << run->log();
    }  // the client leaves while the question is up
    kt::text_client b(port);
    ASSERT_TRUE(b.connected);
    b.send("wait text \"Are you sure you want to stop the update?\" 60\rclick Continue\r");
    b.read_through("Executing:     click Continue\r\n");
    expect_carries_on(*run, b, 0);
}

TEST_F(E2eStopConsole, AFailedCheckShownAsAnAlertHoldsTheHarnessUntilTheUserAnswers) {
    install_first_release();
    if (HasFatalFailure()) return;
    auto run = start_console();
    const int port = e2e::console_port(*run);
    ASSERT_NE(port, 0) << run->log();
    kt::text_client b(port);
    ASSERT_TRUE(b.connected);
    {
        kt::text_client a(port);
        ASSERT_TRUE(a.connected);
        a.send("wait text \"Kestrion 11 Web Updater\" 60\rexpect ui nothing\r");
        // The command starts, fails and raises its alert within one step; its own
        // output waits for the harness, which the alert holds.
        for (int i = 0; i < 2400 && run->err().find("Executing:     expect ui nothing\n") == std::string::npos; ++i)
            usleep(50000);  // the bound only ends a hang
        ASSERT_NE(run->err().find("Executing:     expect ui nothing\n"), std::string::npos) << run->err();
    }  // the client leaves while its failure's alert is up
    // The other client's lines wait behind the alert: none runs, and none answers it.
    b.send("press escape\recho after_the_alert\r");
    const std::string early = b.read_through("Executing:     press escape", 2);
    EXPECT_EQ(early.find("Executing:     press escape"), std::string::npos) << "the harness ran inside the alert";
    // The user answers it; then they run.
    ASSERT_TRUE(run->key("Return"));
    const std::string later = b.read_through("after_the_alert\r\nafter_the_alert\r\n");
    EXPECT_NE(later.find("after_the_alert\r\nafter_the_alert\r\n"), std::string::npos) << later << run->log();
    EXPECT_EQ(run->out().find("Tarnwick Message"), std::string::npos) << run->out();
    EXPECT_EQ(run->err().find("Tarnwick Message"), std::string::npos) << run->err();
    expect_carries_on(*run, b, 1);
}

// What a started program inherits, and what a fatal end leaves: a program started
// by the installer (the browser for "Learn More") finds none of the installer's files
// open, and an end through a fatal alert removes the private temporary folder.
TEST_F(E2eStop, StartedProgramsInheritNoFilesAndAFatalEndLeavesNoTemporaryFolder) {
    kt::run_result d = e2e::run_engine_driver(
        *home, {"install", "--dest", dest, "--lookup_host", site->lookup_host(), "--release", "final"});
    ASSERT_EQ(d.exit_code, 0) << d.out << d.err;
    // The browser stand-in lists where its shell's descriptors lead.
    kt::write_file(*home / "bin/xdg-open", "#!/bin/sh\nexec ls -l /proc/self/fd/ > '" + (*home / "inherited.txt") + "'\n");
    auto run = start("I\n1000\nCLI_SCRIPT\nwait text \"Kestrion 11 Web Updater\" 60\nclick \"Learn More\"\nquit\n",
                     {dest});
    ASSERT_EQ(run->wait_exit(120), 0) << run->out() << run->err();
    for (int i = 0; i < 200 && !kt::file_exists(*home / "inherited.txt"); ++i) usleep(50000);  // bound: a hang
    ASSERT_TRUE(kt::file_exists(*home / "inherited.txt")) << "the browser stand-in never ran";
    // The three standard descriptors, and nothing of the installer's (the listing's
    // own folder aside).
    std::string inherited;
    std::istringstream lines(kt::read_file(*home / "inherited.txt"));
    for (std::string line; std::getline(lines, line);)
        if (line.find(" -> ") != std::string::npos && line.find(" -> /proc/") == std::string::npos)
            inherited += line.substr(line.find(" -> ") - 2) + "\n";
    EXPECT_EQ(e2e::count_of(inherited, "\n"), 3) << inherited;
    EXPECT_EQ(inherited.find("log"), std::string::npos) << inherited;

    const auto leftovers = [&] { return temp_folders(); };
    EXPECT_EQ(leftovers(), "") << "the normal end left its temporary folder";
    // A line no command matches ends the run through the fatal alert.
    auto fatal = start("I\n1000\nCLI_SCRIPT\nwait text \"Kestrion 11 Web Updater\" 60\nno such command\n", {dest});
    EXPECT_EQ(fatal->wait_exit(120), 1) << fatal->out() << fatal->err();
    EXPECT_NE(fatal->out().find("Couldn't parse the line:"), std::string::npos) << fatal->out();
    EXPECT_EQ(leftovers(), "") << "the fatal end left its temporary folder";
}

}  // namespace
