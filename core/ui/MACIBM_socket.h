#pragma once
// A minimal non-blocking TCP layer for the telnet console: a listening socket, its
// accepted connections, a poll that never waits, and receive and send calls that
// never block and sort failures into "closed" and "error". Sockets listen on the
// loopback address only.
#include <cstdint>

bool MACIBM_network_init();
void MACIBM_network_cleanup();

struct MACIBM_socket_addresses {
    uint32_t local_address = 0;  // host byte order
    int local_port = 0;
    uint32_t peer_address = 0;  // network byte order
    int peer_port = 0;
};

class MACIBM_socket {
public:
    enum : int { state_open = 1, state_pending = 2, state_connected = 3, state_closed = 4, state_error = 5 };

    void open(int port, bool listen, bool no_delay);
    int poll();
    // Says so on standard output unless quiet (a connection taken only to be refused).
    MACIBM_socket* accept(bool quiet = false);
    int receive(void* buffer, int size);
    int send(const void* data, int length);
    bool at_eof() const { return m_eof; }
    void shutdown_send();
    void shutdown();
    void addresses(MACIBM_socket_addresses& out) const;
    void close();

    int m_handle = -1;
    int m_state = 0;
    int m_error = 0;
    bool m_eof = false;
    bool m_send_shut = false;
    bool m_listening = false;
};
