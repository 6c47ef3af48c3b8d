// The real program asked to stop while an alert waits for its answer: the window's
// close request while an alert shows during a new installation goes on to the
// question a close asks there, and a quit or a lost display while the system message
// box of start-up shows (before the program's own window exists) ends the box's
// process with the program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "loopback_connect.h"

namespace {

// A process that runs (a zombie has ended).
bool process_alive(pid_t pid) {
    const std::string stat_file = "/proc/" + std::to_string(pid) + "/stat";
    const std::string stat = kt::file_exists(stat_file) ? kt::read_file(stat_file) : "";
    const size_t p = stat.rfind(')');
    return p != std::string::npos && p + 2 < stat.size() && stat[p + 2] != 'Z';
}

// Every process below pid (its children, theirs, ...) that has not been reaped.
void add_descendants(pid_t pid, std::set<pid_t>& out) {
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream f(task.path() / "children");
        for (pid_t c = 0; f >> c;)
            if (out.insert(c).second) add_descendants(c, out);
    }
}

void write_program(const std::string& path, const std::string& text) {
    kt::write_file(path, text);
    ::chmod(path.c_str(), 0755);
}

// ------------------------------------------------------------ the close request

class E2eAlertClose : public e2e::product_test {
protected:
    E2eAlertClose() : e2e::product_test(31, 40, 4u << 20) {}

    std::string known() const {
        const std::string f = *home / ".local/share/kestrion_install_11.txt";
        return kt::file_exists(f) ? kt::read_file(f) : "";
    }
};

// The page "Learn More" opens has no browser to go to: the opener waits until the
// test lets it go, then fails, and the failure's alert comes while the installation
// runs. One download is served slowly, so that the installation outlasts the alert
// and the question. The close request then ends the alert and asks, as a close does
// during an installation; answered Continue, the installation goes on to its end.
TEST_F(E2eAlertClose, TheCloseRequestWhileAnAlertWaitsDuringANewInstallationAsksBeforeItStopsAnything) {
    const kt::gen_file* held = nullptr;
    kt::gen_scope everything;
    for (const kt::gen_file& f : site->product.first.files)
        if (!f.cur().gone && everything.wanted(f.cur()) && !f.cur().tiles() && f.cur().packing() != 192 &&
            f.path.find(' ') == std::string::npos && (!held || f.cur().size > held->cur().size))
            held = &f;
    ASSERT_NE(held, nullptr);
    // About five seconds for the file as served, far above the rate taken as a stall.
    for (const std::string& folder : {site->product.final_folder, site->product.full_folder}) {
        const std::string url = "/dl/" + folder + "/" + kt::gen_download_name(*held);
        std::error_code ec;
        const uintmax_t size = std::filesystem::file_size(site->root / url.substr(1), ec);
        ASSERT_FALSE(ec) << url;
        const size_t step = std::max<size_t>(64, static_cast<size_t>(size / 100));
        site->server->set_fault(url, kt::http_fault_spec(kt::http_fault::slow_drip).with_bytes(step).with_interval_ms(50));
    }

    const std::string release = *home / "let-the-opener-fail";
    write_program(*home / "bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + (*home / "xdg-open.txt") +
                                              "'\ni=0\nwhile [ ! -e '" + release +
                                              "' ] && [ $i -lt 1200 ]; do sleep 0.1; i=$((i+1)); done\nexit 3\n");
    const std::string place = *home / "apps/";
    std::filesystem::create_directories(place);
    const std::string inst = place + "Kestrion 11/";
    // Driven through the harness's console: a script run would only log the alert.
    e2e::installer_run run(*home, display->name(),
                           {"--testing", "--lookup_host=" + site->lookup_host(),
                            "--analytics_host=" + kt::http_test_server::closed_host()},
                           home->path());
    ASSERT_TRUE(run.wait_window()) << run.log() << run.err();
    const int port = e2e::console_port(run);
    ASSERT_NE(port, 0) << run.log();
    kt::text_client console(port);
    ASSERT_TRUE(console.connected);
    for (const std::string& line : {
             std::string("wait text \"What would you like to install?\" 60"),
             std::string("click \"Install an Kestrion Product Purchase\""),
             std::string("wait text \"Pick Install Destination for\" 120"),
             std::string("wait 1"),
             "set_installer_destination \"" + place + "\"",
             std::string("click Continue"),
             std::string("wait text \"I agree to the terms of the EULA\" 30"),
             std::string("wait 1"),
             std::string("click \"Learn More\""),
             std::string("wait 0.5"),
             std::string("check \"I agree to the terms of the EULA\""),
             std::string("wait 0.5"),
             std::string("press return"),
             std::string("wait text \"Click on the world map to select the scenery\" 120"),
             std::string("wait 1"),
             std::string("press return"),
             std::string("wait text \"Installing Kestrion\" 60"),
             std::string("echo installation_running"),
             std::string("wait text \"CANCEL INSTALLATION IN PROGRESS?\" 600"),
             std::string("wait 1"),
             std::string("click Continue"),
             std::string("wait text \"Installation was successful.\" 600"),
             std::string("wait 1"),
             std::string("quit"),
         })
        console.send(line + "\r");
    ASSERT_NE(console.read_through("Executing:     echo installation_running\r\n", 300).find("Executing:     echo"),
              std::string::npos)
        << run.log();
    kt::write_file(release, "");
    ASSERT_TRUE(run.wait_log("The desktop helper xdg-open found no web browser", 1, 60)) << run.log();
    // The alert is drained in the frame that logged the failure: the close request
    // is seen by the alert's own frames.
    ASSERT_TRUE(run.request_close());
    // The question is up for a second before the console answers it.
    if (run.wait_log("\tCANCEL INSTALLATION IN PROGRESS?\n", 1, 60)) run.screenshot("alert_close_question");
    EXPECT_EQ(run.wait_exit(300), 0) << "-2 is a hang\n" << run.out() << run.err() << run.log();

    const std::string log = run.log(), out = run.out();
    EXPECT_EQ(e2e::count_of(log, "The web page could not be opened."), 1) << log;
    EXPECT_EQ(e2e::count_of(log, "I/SYS: A quit was asked: the alert is passed over unanswered.\n"), 1) << log;
    EXPECT_EQ(e2e::count_of(log, "\tCANCEL INSTALLATION IN PROGRESS?\n"), 1) << log;
    EXPECT_EQ(e2e::count_of(log, "\tUser decided to continue.\n"), 1) << log;
    EXPECT_NE(out.find("Complete: yes\n"), std::string::npos) << out;
    EXPECT_TRUE(kt::file_exists(inst + "Kestrion")) << "the installation was not finished";
    EXPECT_EQ(known(), inst + "\n");
}

// ------------------------------------------------------ the start-up message box

enum class stop_by { sigterm, sigint, display_killed };

// A window-layout file with a line twice raises an alert while start-up reads it,
// before the program's own window exists: the system message box shows it, a
// process that SDL starts (zenity) and waits for.
TEST(E2eStartupBox, AQuitOrALostDisplayWhileTheMessageBoxShowsEndsTheBoxWithTheProgram) {
    if (const std::string why = e2e::missing_requirement(); !why.empty()) GTEST_SKIP() << why;
    const bool have_zenity = !e2e::find_program("zenity").empty();
    const struct {
        const char* name;
        bool own_box;  // a box of the test's own that outlives its display, not zenity
        stop_by how;
        int exit_code;
    } rows[] = {
        {"SIGTERM", false, stop_by::sigterm, 0},
        {"SIGINT", false, stop_by::sigint, 0},
        {"the display killed", false, stop_by::display_killed, 1},
        {"SIGTERM, a box that outlives its display", true, stop_by::sigterm, 0},
        {"the display killed, a box that outlives it", true, stop_by::display_killed, 1},
    };
    auto display = std::make_unique<e2e::x_display>();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        if (!r.own_box && !have_zenity) {
            std::printf("No zenity: SDL shows no message box; the row \"%s\" is left out.\n", r.name);
            continue;
        }
        e2e::user_home home(display->name());
        if (r.own_box) write_program(home / "bin/zenity", "#!/bin/sh\nexec sleep 60\n");
        kt::temp_dir work;
        std::filesystem::create_directories(work / "Output/preferences");
        kt::write_file(work / "Output/preferences/Kestrion Window Positions.prf",
                       "I\n10 Version\nnum_monitors 0\nnum_monitors 0\n");
        e2e::installer_run run(home, display->name(),
                               {"--lookup_host=" + kt::http_test_server::closed_host(),
                                "--analytics_host=" + kt::http_test_server::closed_host()},
                               work.path());
        std::set<pid_t> box;
        for (int i = 0; i < 1200 && box.empty() && run.running(); ++i) {  // the bound only ends a hang
            add_descendants(run.pid(), box);
            if (box.empty()) usleep(50000);
        }
        ASSERT_FALSE(box.empty()) << "no message box came\n" << run.err() << run.log();
        usleep(300000);  // the box's program under way
        add_descendants(run.pid(), box);
        switch (r.how) {
            case stop_by::sigterm: ASSERT_TRUE(run.signal(SIGTERM)); break;
            case stop_by::sigint: ASSERT_TRUE(run.signal(SIGINT)); break;
            case stop_by::display_killed:
                ASSERT_TRUE(display->end_server());
                display = std::make_unique<e2e::x_display>();
                break;
        }
        EXPECT_EQ(run.wait_exit(2), r.exit_code) << "-2: still running 2 s after the stop\n" << run.err() << run.log();
        std::string left;
        for (pid_t p : box)
            if (process_alive(p)) {
                left += std::to_string(p) + " ";
                ::kill(p, SIGKILL);
            }
        EXPECT_EQ(left, "") << "processes of the program still run";
        EXPECT_EQ(run.err().find("AddressSanitizer"), std::string::npos) << run.err();
    }
}

}  // namespace
