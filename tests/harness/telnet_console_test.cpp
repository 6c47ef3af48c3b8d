#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "core/CLI/CLI_registry.h"
#include "core/CLI/CLI_telnet.h"
#include "core/ui/MACIBM_socket.h"
#include "core/utils/cmd_line.h"
#include "core/utils/log.h"
#include "loopback_connect.h"
#include "test_util.h"

namespace {

const std::string hello("\xff\xfb\x01\xff\xfb\x03", 6);

// Runs frames until the condition holds; the bound only keeps a broken build from
// hanging (no time is asserted).
template <class F>
bool frames_until(F done) {
    for (int i = 0; i < 5000; ++i) {
        CLI_per_frame();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

void frames(int n) {
    for (int i = 0; i < n; ++i) CLI_per_frame();
}

// A client of the console on the loopback address; reads without waiting.
class client : public kt::loopback_client {
public:
    explicit client(int port) : kt::loopback_client(port) {
        fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    }

    void send(const std::string& bytes) {
        size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n > 0) at += static_cast<size_t>(n);
            else if (errno == EAGAIN || errno == EWOULDBLOCK) CLI_per_frame();  // the console drains its side
            else return;
        }
    }
    // Takes what has arrived; notes the end of the stream.
    void read() {
        char buf[65536];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n > 0) {
                received.append(buf, static_cast<size_t>(n));
            } else {
                if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) ended = true;
                return;
            }
        }
    }
    // Everything received since the last take.
    std::string take() {
        std::string out = received.substr(m_taken);
        m_taken = received.size();
        return out;
    }
    // Runs frames until `count` more bytes than taken have arrived, and takes them.
    std::string read_bytes(size_t count) {
        const size_t want = m_taken + count;
        frames_until([&] {
            read();
            return received.size() >= want || ended;
        });
        return take();
    }
    // Runs frames until the text has arrived; takes everything up to its end.
    std::string read_through(const std::string& text) {
        frames_until([&] {
            read();
            return received.find(text, m_taken) != std::string::npos || ended;
        });
        const size_t at = received.find(text, m_taken);
        if (at == std::string::npos) return take();
        std::string out = received.substr(m_taken, at + text.size() - m_taken);
        m_taken = at + text.size();
        return out;
    }

    bool ended = false;
    std::string received;

private:
    size_t m_taken = 0;
};

void say(CLI_output_pipe* pipe, const CLI_words& words) { pipe->printf("said: %s\n", words[1].c_str()); }
void nothing(CLI_output_pipe*, const CLI_words&) {}

// Prints once a frame for a long while: a command still running when its client leaves.
class slow_command : public CLI_command {
public:
    using CLI_command::CLI_command;
    void step() override { m_pipe->printf("step %d\n", ++m_steps); }
    bool is_done() override { return m_steps >= 100000; }
    int m_steps = 0;
};

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class TelnetConsole : public ::testing::Test {
protected:
    void SetUp() override {
        cmd_line_store().options["--testing"] = "";
        static bool registered = false;
        if (!registered) {
            registered = true;
            CLI_register_token_handlers();
            CLI_register_callback("tnsay <string>", say, "");
            CLI_register_command("tnslow", new CLI_simple_factory<slow_command>, "");
            CLI_register_callback("tnclick <string>", nothing, "");
            for (const char* p : {"tnwait <float>", "tnwait ui <string>", "tnwait ui <string> <float>",
                                  "tnwait text <string>", "tnwait text <string> <float>"})
                CLI_register_callback(p, nothing, "");
        }
        log_init_buffers();
        log_path = dir / "log.txt";
        log_stream().open(log_path, std::ios_base::out | std::ios_base::trunc);
        baseline = CLI_live_objects().size();
        server = new CLI_telnet_server(0);
        ASSERT_NE(server->port(), 0);
    }
    void TearDown() override {
        delete server;
        // Connections still open end once their clients are gone.
        EXPECT_TRUE(frames_until([&] { return CLI_live_objects().size() == baseline; }));
        log_stream().close();
        cmd_line_store().options.erase("--testing");
    }
    std::string log() {
        log_flush();
        return kt::read_file(log_path);
    }
    void greet(client& c) {
        ASSERT_TRUE(c.connected);
        ASSERT_EQ(c.read_bytes(hello.size()), hello);
    }
    bool accepted(size_t n) {
        return frames_until([&] { return server->m_connections.size() == n; });
    }

    kt::temp_dir dir;
    std::string log_path;
    size_t baseline = 0;
    CLI_telnet_server* server = nullptr;
};

TEST_F(TelnetConsole, NegotiatesEchoesRedrawsAndSwallowsTelnetCommands) {
    client c(server->port());
    greet(c);
    frames(20);
    c.read();
    EXPECT_EQ(c.take(), "") << "nothing follows the negotiation until the client types";
    // A client's usual answers (IAC DO ECHO, IAC DO SUPPRESS-GO-AHEAD) are swallowed
    // and never answered.
    c.send("\xff\xfd\x01\xff\xfd\x03" "abc");
    EXPECT_EQ(c.read_bytes(3), "abc");
    c.send("\x7f");
    EXPECT_EQ(c.read_bytes(11), "\b\b\b   \b\b\bab");
    c.send("\r");
    EXPECT_EQ(c.read_through("'.\r\n"), "\r\nCommand not found: 'ab'.\r\n");
    frames(5);
    c.read();
    EXPECT_EQ(c.take(), "");
}

TEST_F(TelnetConsole, CarriageReturnWithLineFeedOrNulEndsOneLine) {
    client c(server->port());
    greet(c);
    c.send("tnsay a\r\ntnsay b\r" + std::string(1, '\0'));
    const std::string out = c.read_through("said: b\r\n");
    EXPECT_EQ(count_of(out, "said: a\r\n"), 1u) << out;
    EXPECT_EQ(count_of(out, "said: b\r\n"), 1u) << out;
    EXPECT_EQ(count_of(out, "Executing:     tnsay a\r\n"), 1u) << out;
    EXPECT_EQ(out.find("Command"), std::string::npos) << out;
    EXPECT_EQ(count_of(out, "\n"), count_of(out, "\r\n")) << "every line end is CR LF: " << out;
}

// Unknown escapes are reported on standard output. That may be a pipe nobody reads,
// where a client sending them without end would block the main thread: the first
// of each connection is printed, the rest counted in one log line when it ends.
TEST_F(TelnetConsole, UnknownEscapesFirstPrintedTheRestCountedWhenTheClientLeaves) {
    auto c = std::make_unique<client>(server->port());
    client other(server->port());
    greet(*c);
    greet(other);
    testing::internal::CaptureStdout();
    c->send("\x1bOA\x1b[1;5C");
    const std::string echoed = c->read_bytes(4);
    c->send("\r");
    c->read_through("'.\r\n");
    std::string many;
    for (int i = 0; i < 100000; ++i) many += "\x1b[Z";
    c->send(many + "tnsay still\r");
    const std::string after = c->read_through("said: still\r\n");
    other.send("\x1b[Z\x1bOA");
    other.read_bytes(1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(echoed, "A;5C");
    EXPECT_NE(after.find("said: still\r\n"), std::string::npos) << after.substr(0, 200);
    EXPECT_EQ(after.find("UNKNOWN"), std::string::npos) << "never to the client";
    EXPECT_EQ(out, "UNKNOWN ESCAPE SEQUENCE 27 79\nUNKNOWN ESCAPE SEQUENCE 27 91 90\n") << out.substr(0, 200);
    EXPECT_EQ(log().find("Unknown escape sequences"), std::string::npos) << "not before the client leaves";
    c.reset();
    const std::string line = "W/CLI: Unknown escape sequences not printed for a telnet client that left: 100001.\n";
    EXPECT_TRUE(frames_until([&] { return log().find(line) != std::string::npos; })) << log().substr(0, 2000);
    EXPECT_EQ(count_of(log(), "Unknown escape sequences"), 1u) << log().substr(0, 2000);
    EXPECT_EQ(log().find("UNKNOWN ESCAPE"), std::string::npos) << log().substr(0, 2000);
}

// Clients take descriptors and up to a mebibyte of output each: a few are served,
// the rest refused as soon as they connect, and every waiting one is taken each
// frame so that none sits in the queue.
TEST_F(TelnetConsole, AFewClientsAreServedAndTheRestRefusedWithALogLine) {
    std::vector<std::unique_ptr<client>> clients;
    for (size_t i = 0; i < CLI_telnet_max_clients; ++i) clients.push_back(std::make_unique<client>(server->port()));
    frames(1);
    EXPECT_EQ(server->m_connections.size(), CLI_telnet_max_clients) << "all waiting clients taken in one frame";
    for (auto& c : clients) greet(*c);
    std::vector<std::unique_ptr<client>> extra;
    for (int i = 0; i < 3; ++i) extra.push_back(std::make_unique<client>(server->port()));
    for (auto& c : extra) {
        ASSERT_TRUE(c->connected);
        ASSERT_TRUE(frames_until([&] {
            c->read();
            return c->ended;
        }));
        EXPECT_EQ(c->received, "") << "a refused client is closed without a word";
    }
    EXPECT_EQ(server->m_connections.size(), CLI_telnet_max_clients);
    EXPECT_EQ(count_of(log(), "W/CLI: Telnet client refused: 8 clients are connected already (1 refused since the last "
                              "such line).\n"),
              1u)
        << log();
    EXPECT_EQ(count_of(log(), "Telnet client refused"), 1u) << "at most a line a second: " << log();
    // Those served still work, and a place given up is taken again.
    clients.front()->send("tnsay served\r");
    EXPECT_NE(clients.front()->read_through("said: served\r\n").find("said: served"), std::string::npos);
    clients.back()->close();
    ASSERT_TRUE(accepted(CLI_telnet_max_clients - 1));
    client again(server->port());
    greet(again);
}

// Lines that come faster than they run wait in their session: a bounded number.
TEST_F(TelnetConsole, LinesBeyondTheWaitingBoundAreRefused) {
    client c(server->port());
    greet(c);
    ASSERT_TRUE(accepted(1));
    CLI_session& session = server->m_connections.front()->m_session;
    std::string lines = "tnslow\r";
    for (size_t i = 0; i < CLI_telnet_max_waiting_lines + 20; ++i) lines += "tnsay " + std::to_string(i) + "\r";
    c.send(lines);
    const std::string out = c.read_through("Line refused: 256 lines are waiting to run already.\r\n");
    ASSERT_TRUE(frames_until([&] {
        c.read();
        return count_of(c.received, "Line refused:") >= 20;
    }));
    EXPECT_EQ(session.m_pending.size(), CLI_telnet_max_waiting_lines);
    EXPECT_EQ(count_of(c.received, "Line refused: 256 lines are waiting to run already.\r\n"), 20u);
    EXPECT_EQ(count_of(log(), "W/CLI: Telnet client's lines refused: 256 are waiting to run already.\n"), 1u) << log();
}

TEST_F(TelnetConsole, TabRingsCompletesAndLists) {
    client c(server->port());
    greet(c);
    c.send("\t");
    EXPECT_EQ(c.read_bytes(1), "\a");
    c.send("tnsa\t");
    EXPECT_EQ(c.read_bytes(4 + 12 + 6), "tnsa\b\b\b\b    \b\b\b\btnsay ");
    // At the start there is nothing to erase; then to the end and erase it all.
    c.send("\x01\x7f\x7f\x05");
    EXPECT_EQ(c.read_bytes(36), "\33[D\33[D\33[D\33[D\33[D\33[D\33[C\33[C\33[C\33[C\33[C\33[C");
    c.send(std::string(6, '\b'));
    std::string erased;
    for (std::string line = "tnsay "; !line.empty();) {
        const std::string old = line;
        line.pop_back();
        erased += std::string(old.size(), '\b') + std::string(old.size(), ' ') + std::string(old.size(), '\b') + line;
    }
    EXPECT_EQ(c.read_bytes(erased.size()), erased);
    c.send("tnwait \t");
    EXPECT_EQ(c.read_through("\r\ntnwait "), "tnwait \r\n  text \r\n  ui \r\ntnwait ");
    c.send("t\t");
    EXPECT_EQ(c.read_bytes(1 + 8 * 3 + 12), "t\b\b\b\b\b\b\b\b        \b\b\b\b\b\b\b\btnwait text ");
    c.send("\r");
    c.read_through("'.\r\n");
    // Completions carry the words without their quotes.
    c.send("tnclick \"Inst\t");
    EXPECT_EQ(c.read_bytes(13 + 39 + 12), "tnclick \"Inst" + std::string(13, '\b') + std::string(13, ' ') +
                                             std::string(13, '\b') + "tnclick Inst");
}

TEST_F(TelnetConsole, HistoryUpAndDown) {
    client c(server->port());
    greet(c);
    c.send("tnsay one\rtnsay two\r");
    c.read_through("said: two\r\n");
    c.send("\x1b[A");
    EXPECT_EQ(c.read_bytes(9), "tnsay two");
    c.send("\x1b[A");
    const std::string erase9 = std::string(9, '\b') + std::string(9, ' ') + std::string(9, '\b');
    EXPECT_EQ(c.read_bytes(27 + 9), erase9 + "tnsay one");
    c.send("\x1b[A");  // the first entry: nothing happens
    c.send("\x1b[B");
    EXPECT_EQ(c.read_bytes(27 + 9), erase9 + "tnsay two");
    c.send("\x1b[B");
    EXPECT_EQ(c.read_bytes(27), erase9);  // back to the empty line being typed
    c.send("\x1b[A\r");
    const std::string out = c.read_through("said: two\r\n");
    EXPECT_EQ(out.rfind("tnsay two\r\nExecuting:     tnsay two\r\n", 0), 0u) << out;
}

TEST_F(TelnetConsole, TwoClientsHaveTheirOwnSessions) {
    client one(server->port()), two(server->port());
    greet(one);
    greet(two);
    ASSERT_TRUE(accepted(2));
    one.send("tnsay first\r");
    two.send("tnsay second\r");
    const std::string a = one.read_through("said: first\r\n");
    const std::string b = two.read_through("said: second\r\n");
    frames(5);
    one.read();
    two.read();
    EXPECT_EQ(one.received.find("second"), std::string::npos) << one.received;
    EXPECT_EQ(two.received.find("first"), std::string::npos) << two.received;
    one.take();
    two.take();
    one.send("\x1b[A");
    two.send("\x1b[A");
    EXPECT_EQ(one.read_bytes(11), "tnsay first");
    EXPECT_EQ(two.read_bytes(12), "tnsay second");
}

// A client that leaves while its command runs takes its session along; another
// session that prints to it (as a script session does) goes on printing on
// standard output; the other clients are untouched.
TEST_F(TelnetConsole, AClientThatLeavesInTheMiddleOfACommandEndsAlone) {
    client leaving(server->port()), staying(server->port());
    greet(leaving);
    greet(staying);
    ASSERT_TRUE(accepted(2));
    CLI_telnet_connection* gone = server->m_connections.front();
    CLI_session borrowed(gone);
    ASSERT_TRUE(borrowed.dispatch("tnslow"));
    leaving.send("tnslow\r");
    leaving.read_through("step 3\r\n");
    leaving.close();
    ASSERT_TRUE(accepted(1));
    EXPECT_NE(server->m_connections.front(), gone);
    EXPECT_NE(borrowed.m_pipe, static_cast<CLI_output_pipe*>(gone));
    ASSERT_FALSE(borrowed.m_ready.empty());
    EXPECT_EQ(borrowed.m_ready.front()->m_pipe, borrowed.m_pipe);
    testing::internal::CaptureStdout();
    frames(2);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("step "), std::string::npos) << out;
    staying.send("tnsay \"still here\"\r");
    const std::string got = staying.read_through("said: still here\r\n");
    EXPECT_NE(got.find("said: still here\r\n"), std::string::npos) << got;
}

TEST_F(TelnetConsole, AFloodOfInputIsCutOffAndLogged) {
    client flood(server->port()), calm(server->port());
    greet(flood);
    greet(calm);
    ASSERT_TRUE(accepted(2));
    flood.send(std::string(70 * 1024, 'a'));  // one line that never ends
    ASSERT_TRUE(frames_until([&] {
        flood.read();
        return flood.ended;
    }));
    EXPECT_LE(flood.received.size(), hello.size() + CLI_telnet_input_cap + 1024);
    EXPECT_EQ(count_of(log(), "Telnet client disconnected: more than 65536 bytes of input waiting.\n"), 1u) << log();
    ASSERT_TRUE(accepted(1));
    calm.send("tnsay fine\r");
    EXPECT_NE(calm.read_through("said: fine\r\n").find("said: fine\r\n"), std::string::npos);
}

TEST_F(TelnetConsole, OutputThatIsNotReadIsCutOffAndLogged) {
    client c(server->port());
    greet(c);
    ASSERT_TRUE(accepted(1));
    CLI_telnet_connection* conn = server->m_connections.front();
    const std::string block(100 * 1024, 'x');
    for (int i = 0; i < 11; ++i) conn->printf("%s\n", block.c_str());
    EXPECT_LE(conn->m_output.size(), CLI_telnet_output_cap);
    ASSERT_TRUE(frames_until([&] {
        c.read();
        return c.ended;
    }));
    // The negotiation had gone out already; nothing past the cap is sent.
    EXPECT_EQ(c.received, hello);
    EXPECT_EQ(count_of(log(), "Telnet client disconnected: more than 1048576 bytes of output waiting.\n"), 1u) << log();
}

// Output up to the cap is delivered whole, however slowly the client reads.
TEST_F(TelnetConsole, OutputBelowTheCapArrivesWhole) {
    client c(server->port());
    ASSERT_TRUE(accepted(1));
    CLI_telnet_connection* conn = server->m_connections.front();
    // Line ends become CR LF whatever the command wrote; a lone CR is dropped.
    conn->printf("one\r\ntwo\rthree\n%s", "\n");
    std::string sent = "one\r\ntwothree\r\n\r\n";
    for (int i = 0; i < 9; ++i) {
        const std::string line(100 * 1024, static_cast<char>('0' + i));
        conn->printf("%s\n", line.c_str());
        sent += line + "\r\n";
    }
    EXPECT_EQ(c.read_bytes(hello.size() + sent.size()), hello + sent);
    EXPECT_EQ(log().find("disconnected"), std::string::npos);
}

TEST_F(TelnetConsole, APortInUseMeansNoConsoleAndNoWord) {
    MACIBM_socket other;
    other.open(0, true, false);
    ASSERT_EQ(other.m_state, MACIBM_socket::state_open);
    MACIBM_socket_addresses where;
    other.addresses(where);
    const std::string before = log();
    {
        CLI_telnet_server second(where.local_port);
        EXPECT_EQ(second.port(), 0);
        client c(where.local_port);  // reaches the other program's socket
        EXPECT_TRUE(c.connected);
        frames(10);
        EXPECT_TRUE(second.m_connections.empty());
    }
    EXPECT_EQ(log(), before);
    other.close();
}

TEST_F(TelnetConsole, ConnectionsOutliveTheServer) {
    client c(server->port());
    greet(c);
    ASSERT_TRUE(accepted(1));
    delete server;
    server = nullptr;
    c.send("tnsay after\r");
    EXPECT_NE(c.read_through("said: after\r\n").find("said: after\r\n"), std::string::npos);
    c.close();
    // The connection ends by itself and reports to no server (ASan sees a stale one).
    EXPECT_TRUE(frames_until([&] { return CLI_live_objects().size() == baseline; }));
}

// A connection that ended after the server's last step and before the server's
// deletion is not touched by it.
TEST_F(TelnetConsole, AConnectionThatEndedJustBeforeTheServerGoes) {
    client c(server->port());
    greet(c);
    ASSERT_TRUE(accepted(1));
    CLI_object* conn = server->m_connections.front();
    c.close();
    for (int i = 0; i < 5000 && CLI_live_objects().count(conn); ++i) {
        conn->per_frame();  // the connection alone: the server does not step
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(CLI_live_objects().count(conn), 0u);
    EXPECT_EQ(server->m_closed.size(), 1u);
    delete server;
    server = nullptr;
}

TEST_F(TelnetConsole, TheStandardOutputPipePrintsToStdoutAndTheLog) {
    CLI_stdout_pipe pipe;
    EXPECT_EQ(pipe.m_session.m_pipe, &pipe);
    testing::internal::CaptureStdout();
    pipe.printf("%s %d\n", "value", 42);
    pipe.replace_text("old", "new");
    pipe.bell();
    ASSERT_TRUE(pipe.m_session.dispatch("tnsay \"from a script\""));
    frames(1);
    pipe.flush();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "value 42\nExecuting:     tnsay from a script\nsaid: from a script\n");
    const std::string text = log();
    EXPECT_NE(text.find("I/CLI: value 42\n"), std::string::npos) << text;
    EXPECT_NE(text.find("I/CLI: said: from a script\n"), std::string::npos) << text;
}

// Standard output gets what the harness prints as it is; the log's copy shows the
// control bytes of a script's words escaped, so that each print stays one line there.
TEST_F(TelnetConsole, TheStandardOutputPipeEscapesControlBytesInTheLogOnly) {
    CLI_stdout_pipe pipe;
    testing::internal::CaptureStdout();
    pipe.printf("said: %s\n", "a\n0:00:00.000 E/SYS: forged\x1b[31m\x07\r\x7f\tb");
    EXPECT_FALSE(pipe.m_session.dispatch("nonsense\x1b]0;t\x07"));
    pipe.printf("no line end \x1b");
    pipe.flush();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "said: a\n0:00:00.000 E/SYS: forged\x1b[31m\x07\r\x7f\tb\n"
              "Command not found: 'nonsense\x1b]0;t\x07'.\n"
              "no line end \x1b");
    const std::string text = log();
    EXPECT_NE(text.find("I/CLI: said: a\\n0:00:00.000 E/SYS: forged\\x1B[31m\\x07\\r\\x7F\tb\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("I/CLI: Command not found: 'nonsense\\x1B]0;t\\x07'.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("I/CLI: no line end \\x1B\n"), std::string::npos) << text;
    EXPECT_EQ(kt::lines_with_control_bytes(text), "") << text;
}

TEST(TelnetPort, OptionValues) {
    struct row {
        const char* value;  // null: the option is absent
        int port;
    } rows[] = {
        {nullptr, 49000}, {"0", 0}, {"1234", 1234}, {"65535", 65535}, {"65536", -1}, {"-1", -1},
        {"+5", -1},       {"12a", -1}, {"", -1},     {" 80", -1},     {"0x50", -1}, {"99999999999", -1},
    };
    for (const row& r : rows) {
        cmd_line_store().options.erase("--telnet_port");
        if (r.value) cmd_line_store().options["--telnet_port"] = r.value;
        EXPECT_EQ(CLI_telnet_port_option(), r.port) << (r.value ? r.value : "(absent)");
    }
    cmd_line_store().options.erase("--telnet_port");
}

TEST(TelnetPort, ABadValueIsLoggedAndLeavesNoConsole) {
    kt::temp_dir dir;
    log_init_buffers();
    log_stream().open(dir / "log.txt", std::ios_base::out | std::ios_base::trunc);
    cmd_line_store().options["--telnet_port"] = "telnet";
    {
        CLI_telnet_server s;
        EXPECT_EQ(s.port(), 0);
    }
    cmd_line_store().options.erase("--telnet_port");
    log_flush();
    log_stream().close();
    EXPECT_NE(kt::read_file(dir / "log.txt").find("E/CLI: The value of --telnet_port is not a port number"),
              std::string::npos);
}

TEST(TelnetPort, ThePortIsLoggedOnce) {
    kt::temp_dir dir;
    log_init_buffers();
    log_stream().open(dir / "log.txt", std::ios_base::out | std::ios_base::trunc);
    int port = 0;
    {
        CLI_telnet_server s(0);
        port = s.port();
        s.per_frame();
        s.per_frame();
    }
    log_flush();
    log_stream().close();
    const std::string text = kt::read_file(dir / "log.txt");
    ASSERT_GT(port, 0);
    EXPECT_EQ(count_of(text, "I/CLI: Telnet console listening on 127.0.0.1:" + std::to_string(port) + "\n"), 1u) << text;
    EXPECT_EQ(count_of(text, "listening"), 1u) << text;
}

}  // namespace
