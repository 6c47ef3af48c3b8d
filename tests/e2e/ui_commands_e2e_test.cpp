// Interface commands typed on the console of the real program: an update over an
// installation with a file the user changed, whose question is answered by a click
// on the dialog's button text while the dialog runs its own frames.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>

#include "e2e_fixture.h"
#include "loopback_connect.h"

namespace {

std::string entered(const std::string& title) { return "\" to \"" + title + "\"\n"; }

// Polls the log for the text; the bound only ends a hang.
bool log_shows(const e2e::installer_run& run, const std::string& text) {
    for (int i = 0; i < 400; ++i) {
        if (run.log_count(text) > 0) return true;
        usleep(50000);
    }
    return false;
}

// A console client whose reads are bounded (against a hung program, not timed).
class console : public kt::loopback_client {
public:
    using kt::loopback_client::loopback_client;

    void line(const std::string& text) {
        const std::string bytes = text + "\r";
        ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // What came up to and including the text ("" plus what came when it never does).
    std::string read_through(const std::string& text) {
        while (m_seen.find(text) == std::string::npos) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 180000) <= 0) return m_seen;
            char buf[4096];
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0) return m_seen;
            m_seen.append(buf, static_cast<size_t>(n));
        }
        return m_seen;
    }

private:
    std::string m_seen;
};

TEST(E2eUiCommands, TheFileModifiedQuestionIsAnsweredByClickingItsButtonText) {
    if (const std::string why = e2e::missing_requirement(); !why.empty()) GTEST_SKIP() << why;
    e2e::x_display display;
    kt::gen_options o;
    o.seed = 29;
    o.files = 30;
    o.size_bytes = 1u << 20;
    e2e::served_product site(o);
    e2e::user_home home(display.name());
    const std::string dest = home / "Kestrion 11/";
    kt::run_result d = e2e::run_engine_driver(
        home, {"install", "--dest", dest, "--lookup_host", site.lookup_host(), "--log", home / "driver log.txt"});
    ASSERT_EQ(d.exit_code, 0) << d.out << d.err;

    // One installed file of no scenery cell, changed by its user.
    std::string changed;
    for (const kt::gen_file& f : site.product.first.files)
        if (!f.cur().tiles() && kt::file_exists(dest + f.path)) {
            changed = f.path;
            break;
        }
    ASSERT_FALSE(changed.empty());
    const std::string users_bytes = "the user's own version of this file\n";
    kt::write_file(dest + changed, users_bytes);

    e2e::installer_run run(home, display.name(),
                           {"--testing", "--telnet_port=0", "BTA" + dest, "--lookup_host=" + site.lookup_host()});
    ASSERT_TRUE(run.wait_window()) << run.log() << run.err();
    const int port = e2e::console_port(run);
    ASSERT_NE(port, 0) << run.log();
    console c(port);
    ASSERT_TRUE(c.connected);
    ASSERT_TRUE(run.wait_log("Updater selected installation " + dest + "\n")) << run.log();

    // Welcome page, then the disk page: on. The question comes when the install step
    // compares the files; the wait and the click run in the dialog's own frames.
    c.line("press enter");
    // The disk page answers its Continue once it has come in and shows its figures.
    c.line("wait text \"free disk space to update\" 120");
    c.line("wait 1");
    c.line("click Continue");
    c.line("wait text \"FILE CHANGES DETECTED\" 120");
    c.line("click \"Keep the Old File\"");
    c.line("echo answered");
    const std::string out = c.read_through("answered\r\nanswered\r\n");
    ASSERT_NE(out.find("Executing:     click Keep the Old File\r\n"), std::string::npos) << out << run.log();
    EXPECT_EQ(out.find("Test failed"), std::string::npos) << out;
    EXPECT_EQ(run.log_count("File: " + dest + changed + "  sig_want="), 1) << run.log();

    const bool finished = log_shows(run, entered("Finish"));
    if (!finished) run.screenshot("ui_commands_not_finished");
    ASSERT_TRUE(finished) << run.log() << run.err();
    run.screenshot("ui_commands_finished_after_keep");
    EXPECT_EQ(kt::read_file(dest + changed), users_bytes) << "kept as the user left it";
    c.line("quit");
    EXPECT_EQ(run.wait_exit(), 0) << run.err() << run.log();
}

}  // namespace
