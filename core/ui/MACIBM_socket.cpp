/*
 * Wraps IPv4 TCP sockets bound to the loopback address in a small state machine kept in m_state. A
 * socket is open; a listening socket becomes pending while a connection waits to be accepted;
 * accepted sockets are connected; a socket becomes closed or error when a call finds the peer gone
 * or fails. Every call returns at once: poll waits zero time, sockets are non-blocking, and send
 * and receive answer 0 when nothing can move now. MACIBM_network_init runs before any send, so a
 * vanished peer gives an error return and not SIGPIPE.
 */
#include "core/ui/MACIBM_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

namespace {

// These errnos mean the peer or the link is gone. The socket then becomes closed, not error, and
// m_error keeps its earlier value.
bool is_connection_gone(int e) {
    return e == ECONNABORTED || e == ECONNRESET || e == ENOTCONN || e == ETIMEDOUT || e == EPIPE;
}

bool set_non_blocking(int fd) {
    int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace

// Always succeeds; there is nothing else to set up.
bool MACIBM_network_init() {
    // A peer that goes away must not end the process on the next send.
    signal(SIGPIPE, SIG_IGN);
    return true;
}

void MACIBM_network_cleanup() {}

// Resets every flag first, so the same object can be opened again. On a failed socket, bind or
// listen, state_error holds with the errno in m_error.
void MACIBM_socket::open(int port, bool listen, bool no_delay) {
    m_state = state_open;
    m_error = 0;
    m_eof = m_send_shut = m_listening = false;
    m_handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (m_handle < 0) {
        m_state = state_error;
        m_error = errno;
        return;
    }
    int one = 1;
    if (no_delay) setsockopt(m_handle, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Lets the port be bound again while connections from an earlier run still linger.
    setsockopt(m_handle, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_handle, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        m_state = state_error;
        m_error = errno;
        return;
    }
    // Made non-blocking before listen, so accept never waits; the result is not checked.
    set_non_blocking(m_handle);
    if (listen) {
        m_listening = true;
        if (::listen(m_handle, SOMAXCONN) != 0) {
            m_state = state_error;
            m_error = errno;
        }
    }
}

// Only a listening socket in state_open is polled. Any other socket's state comes back unchanged.
int MACIBM_socket::poll() {
    if (m_state == state_open && m_listening) {
        pollfd p{m_handle, POLLIN, 0};
        int n = ::poll(&p, 1, 0);
        if (n < 0) {
            m_state = state_error;
            m_error = errno;
        } else if (n > 0 && (p.revents & POLLIN)) {
            m_state = state_pending;
        }
    }
    // A pending connection on a listening socket waits for accept.
    return m_state;
}

MACIBM_socket* MACIBM_socket::accept(bool quiet) {
    if (!quiet) {
        std::printf("Socket was accepted!\n");
        std::fflush(stdout);
    }
    int fd = ::accept4(m_handle, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // The listening socket goes back to open even when accept4 fails, so the next poll looks
    // again. The accepted socket is allocated with new and belongs to the caller.
    if (m_listening) m_state = state_open;
    if (fd < 0) return nullptr;
    auto* s = new MACIBM_socket;
    s->m_handle = fd;
    s->m_state = state_connected;
    return s;
}

// Returns the bytes read. Returns 0 when nothing is there now, or when the peer has ended its
// sending while this side still sends (at_eof then turns true). Returns -1 once the connection is
// closed or in error.
int MACIBM_socket::receive(void* buffer, int size) {
    // recv answers 0 for an empty buffer too; that must not read as the peer's end.
    if (size <= 0) return 0;
    ssize_t n = ::recv(m_handle, buffer, static_cast<size_t>(size), 0);
    if (n > 0) return static_cast<int>(n);
    if (n == 0) {
        m_eof = true;
        if (m_send_shut) {
            m_state = state_closed;
            return -1;
        }
        return 0;
    }
    int e = errno;
    if (e == EAGAIN || e == EWOULDBLOCK || e == EINTR) return 0;
    if (is_connection_gone(e)) {
        m_state = state_closed;
        return -1;
    }
    m_state = state_error;
    m_error = e;
    return -1;
}

// Returns the bytes sent, which may be fewer than length, or 0 when the send would block. Returns
// -1 once closed or in error. MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE on this
// call.
int MACIBM_socket::send(const void* data, int length) {
    ssize_t n = ::send(m_handle, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    if (n >= 0) return static_cast<int>(n);
    int e = errno;
    if (e == EAGAIN || e == EWOULDBLOCK || e == EINTR) return 0;
    if (is_connection_gone(e) || e == ESHUTDOWN) {
        m_state = state_closed;
        return -1;
    }
    m_state = state_error;
    m_error = e;
    return -1;
}

// After this half-close, a receive that sees the peer's end turns the socket closed.
void MACIBM_socket::shutdown_send() {
    ::shutdown(m_handle, SHUT_WR);
    m_send_shut = true;
}

void MACIBM_socket::shutdown() {
    ::shutdown(m_handle, SHUT_WR);
    // An error state is kept, so its errno is not hidden behind closed.
    if (m_state != state_error) m_state = state_closed;
}

// Each half of out is written only when its query succeeds; a failed query leaves those fields as
// they were.
void MACIBM_socket::addresses(MACIBM_socket_addresses& out) const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (getsockname(m_handle, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
        out.local_address = ntohl(a.sin_addr.s_addr);
        out.local_port = ntohs(a.sin_port);
    }
    len = sizeof a;
    a = {};
    if (getpeername(m_handle, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
        out.peer_address = a.sin_addr.s_addr;
        out.peer_port = ntohs(a.sin_port);
    }
}

// A second call does nothing. m_state is left as it was.
void MACIBM_socket::close() {
    if (m_handle >= 0) ::close(m_handle);
    m_handle = -1;
}
