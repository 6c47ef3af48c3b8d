#pragma once
// The harness's two output pipes and its console: standard output, and a telnet
// server on the loopback address whose clients each get a session of their own.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/CLI/CLI_registry.h"

class MACIBM_socket;

// Prints to standard output as is and to the log escaped; carries the session of
// the "--ui_script" scripts.
class CLI_stdout_pipe : public CLI_output_pipe {
public:
    CLI_stdout_pipe();
    void vprintf(const char* format, va_list args) override;
    void replace_text(const std::string& old_text, const std::string& new_text) override;
    void bell() override;
    void flush() override;

    CLI_session m_session;
};

// Bytes a client may have sent and not yet finished as a line, and output that may
// wait for a client that does not read; a client beyond either is disconnected.
inline constexpr size_t CLI_telnet_input_cap = 64 * 1024;
inline constexpr size_t CLI_telnet_output_cap = 1024 * 1024;
// Clients served at once; a further one is refused as soon as it connects.
inline constexpr size_t CLI_telnet_max_clients = 8;
// Lines a client's session may hold waiting to run; a further one is refused.
inline constexpr size_t CLI_telnet_max_waiting_lines = 256;
inline constexpr int CLI_telnet_default_port = 49000;

// The console's port: "--telnet_port=N" (0 asks for a free port), else 49000; -1
// when the value is not a port number.
int CLI_telnet_port_option();

class CLI_telnet_connection : public CLI_output_pipe, public CLI_object {
public:
    using closing_function = std::function<void(CLI_telnet_connection*)>;
    CLI_telnet_connection(MACIBM_socket* socket, closing_function on_close);
    ~CLI_telnet_connection() override;

    void vprintf(const char* format, va_list args) override;
    void replace_text(const std::string& old_text, const std::string& new_text) override;
    void bell() override;
    void flush() override;
    void per_frame() override;

    MACIBM_socket* m_socket = nullptr;
    CLI_session m_session;
    std::string m_output;
    std::string m_input;
    closing_function m_on_close;
    size_t m_unknown_escapes = 0;   // seen on this connection; only the first is printed
    bool m_refusal_logged = false;  // a line refused for the waiting lines' bound

private:
    void append(const std::string& bytes);
    void disconnect(const char* what, size_t cap);
    // Deletes the connection, or only closes its socket while its session is busy.
    void end();

    bool m_output_overflow = false;
};

class CLI_telnet_server : public CLI_object {
public:
    CLI_telnet_server();  // the port of "--telnet_port", else 49000
    explicit CLI_telnet_server(int port);
    ~CLI_telnet_server() override;
    void per_frame() override;

    // The port listened on; 0 when the console could not be opened.
    int port() const { return m_port; }

    MACIBM_socket* m_listener = nullptr;
    std::vector<CLI_telnet_connection*> m_connections;
    std::vector<CLI_telnet_connection*> m_closed;

private:
    void refuse(MACIBM_socket* socket);

    int m_port = 0;
    size_t m_refused = 0;            // clients refused since the last log line about it
    uint64_t m_refusal_logged_usec = 0;
};
