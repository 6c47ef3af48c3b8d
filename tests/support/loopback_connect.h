#pragma once
// TCP clients of a port on 127.0.0.1: the base of the tests' console clients, and a
// line console's client.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <utility>

namespace kt {

class loopback_client {
public:
    explicit loopback_client(int port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~loopback_client() { close(); }
    loopback_client(const loopback_client&) = delete;
    loopback_client& operator=(const loopback_client&) = delete;

    void close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

    bool connected = false;

protected:
    int m_fd = -1;
};

// A loopback client of a line console; reads are bounded so that a hung program ends
// the test.
class text_client : public loopback_client {
public:
    using loopback_client::loopback_client;
    void send(const std::string& bytes) { ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Everything up to and including the text; what came when it never does.
    std::string read_through(const std::string& text, int seconds = 60) {
        while (m_in.find(text) == std::string::npos) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, seconds * 1000) <= 0) break;  // a bound against a hang, not a timing check
            char buf[4096];
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            m_in.append(buf, static_cast<size_t>(n));
        }
        const size_t at = m_in.find(text);
        if (at == std::string::npos) return std::exchange(m_in, std::string());
        std::string out = m_in.substr(0, at + text.size());
        m_in.erase(0, at + text.size());
        return out;
    }

private:
    std::string m_in;
};

}  // namespace kt
