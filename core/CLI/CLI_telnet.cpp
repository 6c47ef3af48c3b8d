#include "core/CLI/CLI_telnet.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "core/CLI/CLI_line_editor.h"
#include "core/CLI/CLI_telnet_decoder.h"
#include "core/thread/now_usec.h"
#include "core/ui/MACIBM_socket.h"
#include "core/utils/UTL_strings.h"
#include "core/utils/cmd_line.h"
#include "core/utils/log.h"
#include "core/utils/printf_string.h"

// ---- standard output ----

CLI_stdout_pipe::CLI_stdout_pipe() : m_session(this) {}

void CLI_stdout_pipe::vprintf(const char* format, va_list args) {
    std::string text = vprintf_string(format, args);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    // What the harness prints holds the words of scripts and clients: in the log they
    // are shown escaped, so that each print stays one line there. Its own line end
    // is the log line's.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    log_printf(log_info, "CLI", "%s", log_escaped(text).c_str());
}

void CLI_stdout_pipe::replace_text(const std::string&, const std::string&) {}
void CLI_stdout_pipe::bell() {}

void CLI_stdout_pipe::flush() {
    std::fflush(stdout);
    log_flush();
}

// ---- the line editor of a session ----

namespace {

// The editor of a session prints on the session's pipe, completes from the
// registry and dispatches on the session.
class session_editor_io : public CLI_line_editor_io {
public:
    explicit session_editor_io(CLI_session& session, CLI_telnet_connection* connection = nullptr)
        : m_session(session), m_connection(connection) {}
    void print(const std::string& text) override { m_session.m_pipe->printf("%s", text.c_str()); }
    void replace_text(const std::string& old_text, const std::string& new_text) override {
        m_session.m_pipe->replace_text(old_text, new_text);
    }
    void bell() override { m_session.m_pipe->bell(); }
    std::vector<std::string> completions(const std::string& line) override {
        std::vector<std::string> out;
        CLI_find_command(line, out);
        return out;
    }
    void dispatch(const std::string& line) override {
        // A client that sends lines faster than they run would queue them without end.
        if (m_connection && m_session.m_pending.size() >= CLI_telnet_max_waiting_lines) {
            m_session.m_pipe->printf("Line refused: %zu lines are waiting to run already.\n", m_session.m_pending.size());
            if (!std::exchange(m_connection->m_refusal_logged, true))
                log_printf(log_warning, "CLI", "Telnet client's lines refused: %zu are waiting to run already.\n",
                           m_session.m_pending.size());
            return;
        }
        m_session.dispatch(line);
    }

private:
    CLI_session& m_session;
    CLI_telnet_connection* m_connection;
};

// Keys decoded from a client go to its session's editor. Unknown escapes are reported
// on standard output, never to the client. A client can send them without end, and
// standard output may be a pipe nobody reads: only the first of a connection is
// printed, the rest are counted for one log line when the connection ends.
class session_keys : public CLI_telnet_key_sink {
public:
    explicit session_keys(CLI_telnet_connection& connection) : m_connection(connection) {}
    void key(unsigned char code) override {
        session_editor_io io(m_connection.m_session, &m_connection);
        m_connection.m_session.edit_key(code, io);
    }
    void unknown_escape(const std::string& message) override {
        if (m_connection.m_unknown_escapes++ == 0) {
            std::fputs(message.c_str(), stdout);
            std::fflush(stdout);
        }
    }

private:
    CLI_telnet_connection& m_connection;
};

}  // namespace

void CLI_session::handle_key(int key) {
    session_editor_io io(*this);
    edit_key(static_cast<unsigned char>(key), io);
}

void CLI_session::edit_key(unsigned char key, CLI_line_editor_io& io) { CLI_edit_line({m_history, m_line, m_cursor}, key, io); }

// ---- one client ----

CLI_telnet_connection::CLI_telnet_connection(MACIBM_socket* socket, closing_function on_close)
    : m_socket(socket), m_session(this), m_on_close(std::move(on_close)) {
    // IAC WILL ECHO, IAC WILL SUPPRESS-GO-AHEAD: this side echoes, a character at a time.
    m_output.assign("\xff\xfb\x01\xff\xfb\x03", 6);
}

CLI_telnet_connection::~CLI_telnet_connection() {
    if (m_unknown_escapes > 1)
        log_printf(log_warning, "CLI", "Unknown escape sequences not printed for a telnet client that left: %zu.\n",
                   m_unknown_escapes - 1);
    if (m_socket) {
        m_socket->close();
        delete m_socket;
        m_socket = nullptr;
    }
    if (m_on_close) m_on_close(this);
}

void CLI_telnet_connection::vprintf(const char* format, va_list args) {
    std::string text = vprintf_string(format, args);
    UTL_replace_all(text, "\r", "");
    UTL_replace_all(text, "\n", "\r\n");
    append(text);
}

void CLI_telnet_connection::replace_text(const std::string& old_text, const std::string& new_text) {
    const size_t n = old_text.size();
    std::string bytes(n, '\b');
    bytes.append(n, ' ');
    bytes.append(n, '\b');
    bytes += new_text;
    append(bytes);
}

void CLI_telnet_connection::bell() { append("\a"); }

void CLI_telnet_connection::flush() {}

void CLI_telnet_connection::append(const std::string& bytes) {
    if (m_output_overflow) return;
    if (m_output.size() + bytes.size() > CLI_telnet_output_cap) {
        // The client is not reading: nothing more is kept; the next step disconnects it.
        m_output_overflow = true;
        std::string().swap(m_output);
        return;
    }
    m_output += bytes;
}

void CLI_telnet_connection::disconnect(const char* what, size_t cap) {
    log_printf(log_warning, "CLI", "Telnet client disconnected: more than %zu bytes of %s waiting.\n", cap, what);
    end();
}

void CLI_telnet_connection::end() {
    if (m_session.m_stepping) {
        // A command of this session is still running further up the stack (a modal
        // screen's frames step the harness): the session must outlive it. The client
        // is let go now; the connection goes once that command has returned.
        if (m_socket) {
            m_socket->close();
            delete m_socket;
            m_socket = nullptr;
        }
        return;
    }
    delete this;
}

void CLI_telnet_connection::per_frame() {
    if (!m_socket) {
        end();
        return;
    }
    const int state = m_socket->poll();
    if (state == MACIBM_socket::state_closed || state == MACIBM_socket::state_error) {
        end();
        return;
    }
    if (m_socket->at_eof()) {
        m_socket->shutdown_send();
        m_socket->shutdown();
        end();
        return;
    }
    if (m_output_overflow) {
        disconnect("output", CLI_telnet_output_cap);
        return;
    }
    if (!m_output.empty()) {
        const int sent = m_socket->send(m_output.data(), static_cast<int>(m_output.size()));
        if (sent > 0) m_output.erase(0, static_cast<size_t>(sent));
    }
    char buffer[1024];
    const int got = m_socket->receive(buffer, sizeof buffer);
    if (got > 0) m_input.append(buffer, static_cast<size_t>(got));
    session_keys keys(*this);
    m_input.erase(0, CLI_telnet_decode(m_input, keys));
    // A line that never ends is input that is never used: it counts as waiting.
    if (m_input.size() + m_session.m_line->size() > CLI_telnet_input_cap) {
        disconnect("input", CLI_telnet_input_cap);
        return;
    }
    if (m_output_overflow) disconnect("output", CLI_telnet_output_cap);
}

// ---- the listener ----

int CLI_telnet_port_option() {
    if (!cmd_line_has_option("--telnet_port")) return CLI_telnet_default_port;
    const std::string text = cmd_line_option_value("--telnet_port");
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 5) return -1;
    const long port = std::strtol(text.c_str(), nullptr, 10);
    return port <= 65535 ? static_cast<int>(port) : -1;
}

CLI_telnet_server::CLI_telnet_server() : CLI_telnet_server(CLI_telnet_port_option()) {}

CLI_telnet_server::CLI_telnet_server(int port) : m_listener(new MACIBM_socket) {
    if (port < 0) {
        log_printf(log_error, "CLI", "The value of --telnet_port is not a port number from 0 to 65535: no console.\n");
        m_listener->m_state = MACIBM_socket::state_error;
        return;
    }
    m_listener->open(port, true, true);
    MACIBM_socket_addresses where;
    m_listener->addresses(where);
    // A port in use leaves the listener in its error state: the run goes on without
    // a console and says nothing.
    if (m_listener->m_state != MACIBM_socket::state_error) {
        m_port = where.local_port;
        log_printf(log_info, "CLI", "Telnet console listening on 127.0.0.1:%d\n", m_port);
    }
}

CLI_telnet_server::~CLI_telnet_server() {
    m_listener->close();
    delete m_listener;
    m_listener = nullptr;
    // Connections live on without the server: they must not report to it. Those
    // that closed since the last step are gone already.
    for (CLI_telnet_connection* c : m_closed) std::erase(m_connections, c);
    for (CLI_telnet_connection* c : m_connections) c->m_on_close = nullptr;
}

void CLI_telnet_server::per_frame() {
    // Closed connections are forgotten first: a new connection may reuse the address
    // of one that closed.
    for (CLI_telnet_connection* c : m_closed) std::erase(m_connections, c);
    m_closed.clear();
    // Every connection that is waiting is taken, so that none holds a descriptor in
    // the queue; beyond the limit each is closed at once.
    for (int i = 0; i < 64 && m_listener->poll() == MACIBM_socket::state_pending; ++i) {
        const bool full = m_connections.size() >= CLI_telnet_max_clients;
        MACIBM_socket* s = m_listener->accept(full);
        if (!s) break;
        if (full) refuse(s);
        else m_connections.push_back(
            new CLI_telnet_connection(s, [this](CLI_telnet_connection* c) { m_closed.push_back(c); }));
    }
}

void CLI_telnet_server::refuse(MACIBM_socket* socket) {
    socket->close();
    delete socket;
    ++m_refused;
    // At most one line a second, however fast clients come.
    const uint64_t now = now_usec();
    if (m_refusal_logged_usec != 0 && now - m_refusal_logged_usec < 1'000'000) return;
    log_printf(log_warning, "CLI", "Telnet client refused: %zu clients are connected already (%zu refused since the "
               "last such line).\n", CLI_telnet_max_clients, m_refused);
    m_refusal_logged_usec = now;
    m_refused = 0;
}
