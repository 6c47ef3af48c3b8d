// The console of the real program: a test client talks to kestrion-installer run
// with "--testing" under the display.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/ui/MACIBM_socket.h"
#include "http_test_server.h"
#include "loopback_connect.h"
#include "test_util.h"

namespace {

bool have_display() {
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

// The installer in the background with its standard output and error in files.
class installer_run {
public:
    installer_run(const std::vector<std::string>& args, const std::string& dir) : m_dir(dir) {
        const auto env = kt::environment_with({"XDG_DATA_HOME", "XDG_CONFIG_HOME", "LANGUAGE", "LC_ALL", "LC_MESSAGES"},
                                              {"HOME=" + dir, "LANG=en_US.UTF-8", "LIBGL_ALWAYS_SOFTWARE=1"});
        std::vector<std::string> all{KESTRION_INSTALLER_PATH, "--log_path=" + log_path(),
                                     "--lookup_host=" + kt::http_test_server::closed_host(),
                                     "--analytics_host=" + kt::http_test_server::closed_host()};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv, envp;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env_copy = env;
        for (auto& e : env_copy) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, (dir + "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, (dir + "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&m_pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&fa);
    }
    ~installer_run() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    std::string log_path() const { return m_dir + "log.txt"; }
    std::string log() const { return kt::read_file(log_path()); }
    std::string out() const { return kt::read_file(m_dir + "stdout.txt"); }
    std::string err() const { return kt::read_file(m_dir + "stderr.txt"); }
    bool running() const { return m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == 0; }

    // Wait (bounded) for a text in the log or on standard output; false when the
    // program ended first.
    bool wait_for_log(const std::string& text) const { return wait_for(log_path(), text); }
    bool wait_for_out(const std::string& text) const { return wait_for(m_dir + "stdout.txt", text); }
    // Ends the run as the window system would (the quit flag) and answers its exit code.
    int terminate() {
        kill(m_pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 1200 && waitpid(m_pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (kill(m_pid, 0) == 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    bool wait_for(const std::string& path, const std::string& text) const {
        for (int i = 0; i < 1200; ++i) {
            if (kt::read_file(path).find(text) != std::string::npos) return true;
            if (!running()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    std::string m_dir;
    pid_t m_pid = -1;
};

// A blocking client with bounded reads.
class client : public kt::loopback_client {
public:
    using kt::loopback_client::loopback_client;

    void send(const std::string& bytes) { ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Exactly `count` bytes, or fewer when the stream ends or nothing comes for long.
    std::string read(size_t count) {
        std::string out;
        while (out.size() < count && wait_readable()) {
            char buf[4096];
            const ssize_t n = ::recv(m_fd, buf, std::min(sizeof buf, count - out.size()), 0);
            if (n <= 0) {
                ended = true;
                break;
            }
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }
    // Everything up to and including the text.
    std::string read_through(const std::string& text) {
        std::string out;
        while (out.find(text) == std::string::npos) {
            const std::string one = read(1);
            if (one.empty()) break;
            out += one;
        }
        return out;
    }
    int fd() const { return m_fd; }

    bool ended = false;

private:
    bool wait_readable() {
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, 30000) > 0;  // a bound against a hung program, not a timing check
    }
};

std::string erase(size_t n) { return std::string(n, '\b') + std::string(n, ' ') + std::string(n, '\b'); }

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

const std::string hello("\xff\xfb\x01\xff\xfb\x03", 6);

TEST(TelnetProgram, AClientDrivesTheInstaller) {
    if (!have_display()) GTEST_SKIP() << "DISPLAY is not set";
    kt::temp_dir dir;
    const std::string dest = dir / "dest/";
    kt::write_file(dest + "keep.txt", "");
    installer_run run({"--testing", "--telnet_port=0", dest}, dir.path());
    ASSERT_TRUE(run.wait_for_log("Telnet console listening on 127.0.0.1:")) << run.log() << run.err();
    std::smatch m;
    const std::string log = run.log();
    ASSERT_TRUE(std::regex_search(log, m, std::regex("I/CLI: Telnet console listening on 127\\.0\\.0\\.1:(\\d+)\n")));
    const int port = std::stoi(m[1]);

    client one(port);
    ASSERT_TRUE(one.connected);
    EXPECT_EQ(one.read(6), hello);
    // Nothing else comes before the client types: the next byte is the echo.
    one.send("x");
    EXPECT_EQ(one.read(1), "x");
    one.send("abc");
    EXPECT_EQ(one.read(3), "abc");
    one.send("\x7f");
    EXPECT_EQ(one.read(15), erase(4) + "xab");
    one.send("\r");
    EXPECT_EQ(one.read_through("'.\r\n"), "\r\nCommand not found: 'xab'.\r\n");

    // Tab: the bell on an empty line, the one command after "ec".
    one.send("\t");
    EXPECT_EQ(one.read(1), "\a");
    one.send("ec\t");
    EXPECT_EQ(one.read(2 + 6 + 5), "ec" + erase(2) + "echo ");
    one.send("hi\r");
    EXPECT_EQ(one.read_through("hi\r\nhi\r\n"), "hi\r\nExecuting:     echo hi\r\nhi\r\n");

    // History: up twice, down twice.
    one.send("\x1b[A");
    EXPECT_EQ(one.read(7), "echo hi");
    one.send("\x1b[A");
    EXPECT_EQ(one.read(21 + 3), erase(7) + "xab");
    one.send("\x1b[B");
    EXPECT_EQ(one.read(9 + 7), erase(3) + "echo hi");
    one.send("\x1b[B");
    EXPECT_EQ(one.read(21), erase(7));

    // Telnet commands are swallowed; escapes other than the arrows are reported on
    // standard output (the first of a client) and never sent to the client.
    one.send("\xff\xfd\x01\xff\xfe\x22q");
    EXPECT_EQ(one.read(1), "q");
    one.send("\x1b[Z\x1bOP");
    EXPECT_EQ(one.read(1), "P");
    one.send("\b\b");
    EXPECT_EQ(one.read(2 * 3 + 1 + 1 * 3), erase(2) + "q" + erase(1));

    // A second client has a session of its own.
    client two(port);
    EXPECT_EQ(two.read(6), hello);
    two.send("echo two\r");
    EXPECT_EQ(two.read_through("two\r\ntwo\r\n"), "echo two\r\nExecuting:     echo two\r\ntwo\r\n");
    two.send("\x1b[A");
    EXPECT_EQ(two.read(8), "echo two");
    two.send("\x1b[B");
    EXPECT_EQ(two.read(24), erase(8));
    one.send("\x1b[A");
    EXPECT_EQ(one.read(7), "echo hi") << "the first client's history is its own and saw nothing of the second";

    // A client that leaves in the middle of a command.
    {
        client leaving(port);
        EXPECT_EQ(leaving.read(6), hello);
        leaving.send("wait 30\recho never\r");
        leaving.read_through("Executing:     wait 30\r\n");
    }
    // A client that floods one endless line is cut off.
    {
        client flood(port);
        EXPECT_EQ(flood.read(6), hello);
        const std::string chunk(4096, 'a');
        size_t echoed = 0;
        fcntl(flood.fd(), F_SETFL, fcntl(flood.fd(), F_GETFL) | O_NONBLOCK);
        for (int i = 0; i < 100000 && !flood.ended; ++i) {
            if (::send(flood.fd(), chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0 && errno != EAGAIN) {
                flood.ended = true;  // reset by the installer
                break;
            }
            char buf[65536];
            const ssize_t n = ::recv(flood.fd(), buf, sizeof buf, 0);
            if (n > 0) echoed += static_cast<size_t>(n);
            else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) flood.ended = true;
            else std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(flood.ended);
        EXPECT_LE(echoed, 64u * 1024 + 4096);
    }
    EXPECT_TRUE(run.wait_for_log("Telnet client disconnected: more than 65536 bytes of input waiting.\n"));

    // The installer and its other clients carry on.
    two.send("echo after\r");
    EXPECT_EQ(two.read_through("after\r\nafter\r\n"), "echo after\r\nExecuting:     echo after\r\nafter\r\n");
    one.send("\r");
    EXPECT_EQ(one.read_through("hi\r\nhi\r\n"), "\r\nExecuting:     echo hi\r\nhi\r\n");
    EXPECT_TRUE(run.running());
    one.close();
    two.close();
    // The first client's second unknown escape, counted once it has left.
    EXPECT_TRUE(run.wait_for_log("W/CLI: Unknown escape sequences not printed for a telnet client that left: 1.\n"))
        << run.log();

    EXPECT_EQ(run.terminate(), 0) << run.err();
    const std::string out = run.out();
    EXPECT_EQ(count_of(out, "UNKNOWN ESCAPE SEQUENCE"), 1u) << out;
    EXPECT_NE(out.find("UNKNOWN ESCAPE SEQUENCE 27 91 90\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("never"), std::string::npos) << out;
    const std::string final_log = run.log();
    EXPECT_EQ(final_log.find("UNKNOWN ESCAPE SEQUENCE"), std::string::npos) << final_log;
    EXPECT_EQ(final_log.find("Telnet console listening"), final_log.rfind("Telnet console listening"));
    EXPECT_NE(final_log.find("Clean exit from threads."), std::string::npos);
}

// Escapes other than the arrows: the first of each client on the installer's
// standard output as the decoder words it, the rest of a client counted in one log
// line once it has left; none of them reaches a client.
TEST(TelnetProgram, UnknownEscapesTheFirstOnStandardOutputTheRestCountedWhenTheClientLeaves) {
    if (!have_display()) GTEST_SKIP() << "DISPLAY is not set";
    kt::temp_dir dir;
    installer_run run({"--testing", "--telnet_port=0", dir / "dest/"}, dir.path());
    ASSERT_TRUE(run.wait_for_log("Telnet console listening on 127.0.0.1:")) << run.log() << run.err();
    std::smatch m;
    const std::string log = run.log();
    ASSERT_TRUE(std::regex_search(log, m, std::regex("I/CLI: Telnet console listening on 127\\.0\\.0\\.1:(\\d+)\n")));
    const int port = std::stoi(m[1]);

    const std::string first = "UNKNOWN ESCAPE SEQUENCE 27 79\n";
    auto one = std::make_unique<client>(port);
    ASSERT_EQ(one->read(6), hello);
    // ESC O, three times ESC [ Z, ESC [ 1: five, with "A;5C" typed between them.
    one->send("\x1bOA\x1b[Z\x1b[Z\x1b[Z\x1b[1;5C");
    EXPECT_EQ(one->read(4), "A;5C") << "the letters after the escapes, and nothing about them";
    ASSERT_TRUE(run.wait_for_out(first)) << run.out() << run.log();
    client two(port);
    ASSERT_EQ(two.read(6), hello);
    two.send("\x1b[Zb");
    EXPECT_EQ(two.read(1), "b");
    ASSERT_TRUE(run.wait_for_out("UNKNOWN ESCAPE SEQUENCE 27 91 90\n")) << run.out();
    EXPECT_EQ(run.log().find("Unknown escape sequences"), std::string::npos) << "nothing before the client leaves";

    one.reset();
    EXPECT_TRUE(run.wait_for_log("W/CLI: Unknown escape sequences not printed for a telnet client that left: 4.\n"))
        << run.log();
    two.close();
    EXPECT_EQ(run.terminate(), 0) << run.err();
    // Whole lines, one a client: the console's other lines ("Socket was accepted!") lie between them.
    std::vector<std::string> reported;
    std::istringstream lines(run.out());
    for (std::string line; std::getline(lines, line);)
        if (line.find("ESCAPE") != std::string::npos) reported.push_back(line);
    EXPECT_EQ(reported, (std::vector<std::string>{"UNKNOWN ESCAPE SEQUENCE 27 79", "UNKNOWN ESCAPE SEQUENCE 27 91 90"}))
        << run.out();
    const std::string final_log = run.log();
    EXPECT_EQ(count_of(final_log, "Unknown escape sequences"), 1u) << final_log;
    EXPECT_EQ(final_log.find("UNKNOWN ESCAPE"), std::string::npos) << final_log;
}

// Another program on the console's port: the installer runs on without a console
// and says nothing about it.
TEST(TelnetProgram, AnotherProgramOnThePort) {
    if (!have_display()) GTEST_SKIP() << "DISPLAY is not set";
    MACIBM_socket other;
    other.open(0, true, false);
    ASSERT_EQ(other.m_state, MACIBM_socket::state_open);
    MACIBM_socket_addresses where;
    other.addresses(where);
    kt::temp_dir dir;
    // The script starts at the end of the first frame: its echo shows that frames ran.
    kt::write_file(dir / "frames.txt", "I\n1000\nCLI_SCRIPT\necho \"frames ran\"\n");
    installer_run run({"--testing", "--ui_script=" + (dir / "frames.txt"),
                       "--telnet_port=" + std::to_string(where.local_port), dir / "dest/"},
                      dir.path());
    ASSERT_TRUE(run.wait_for_out("frames ran\n")) << run.log() << run.err();
    EXPECT_TRUE(run.running());
    EXPECT_EQ(run.terminate(), 0) << run.err();
    std::smatch m;
    const std::string log = run.log();
    ASSERT_TRUE(std::regex_search(log, m, std::regex("Run loop ended after (\\d+) frames"))) << log;
    EXPECT_GE(std::stoi(m[1]), 2) << "the run went on after the start";
    // The log's header lists the options, the port among them; nothing else names it.
    // The harness's lines are the script's own.
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.find("/CLI: ") != std::string::npos) {
            EXPECT_TRUE(line.find("Executing:") != std::string::npos || line.ends_with("frames ran")) << line;
        }
    EXPECT_EQ(count_of(log, std::to_string(where.local_port)), 1u) << log;
    for (const std::string& text : {run.out(), run.err()}) {
        EXPECT_EQ(text.find("Telnet"), std::string::npos) << text;
        EXPECT_EQ(text.find("Socket was accepted"), std::string::npos) << text;
        EXPECT_EQ(text.find(std::to_string(where.local_port)), std::string::npos) << text;
    }
    other.close();
}

}  // namespace
