// The non-blocking TCP layer over loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/ui/MACIBM_socket.h"

namespace {

// A plain blocking client on 127.0.0.1.
int connect_client(int port) {
    // The caller owns the returned descriptor. When the connect fails the descriptor is closed and
    // -1 is returned, which the caller checks with ASSERT_GE.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Waits (bounded) until the socket's handle is readable.
void wait_readable(const MACIBM_socket& s) {
    // The poll result is ignored. After the 5000 ms bound the test simply goes on, and the next
    // expectation reports the failure.
    pollfd p{s.m_handle, POLLIN, 0};
    ::poll(&p, 1, 5000);
}

class Sockets : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(MACIBM_network_init());
        // Port 0 lets the system pick a free port. SetUp reads the chosen port back through
        // addresses(), and every later connect uses it.
        listener.open(0, true, true);
        ASSERT_EQ(listener.m_state, MACIBM_socket::state_open) << std::strerror(listener.m_error);
        MACIBM_socket_addresses a;
        listener.addresses(a);
        port = a.local_port;
        ASSERT_GT(port, 0);
        EXPECT_EQ(a.local_address, INADDR_LOOPBACK);
    }
    void TearDown() override {
        // The test owns the socket that accept() returned, so it is closed before it is deleted.
        // The raw client descriptor is closed only if it is still open.
        if (conn) {
            conn->close();
            delete conn;
        }
        if (client >= 0) ::close(client);
        listener.close();
    }
    // Connects a client and accepts it.
    void connect_and_accept() {
        EXPECT_EQ(listener.poll(), MACIBM_socket::state_open);
        client = connect_client(port);
        ASSERT_GE(client, 0);
        // Before a client is queued the listener polls as open; once the handle is readable it
        // reports pending.
        wait_readable(listener);
        EXPECT_EQ(listener.poll(), MACIBM_socket::state_pending);
        EXPECT_EQ(listener.poll(), MACIBM_socket::state_pending);  // stays pending until accepted
        // accept() prints this line on every call, including when nothing is pending (see
        // AcceptWithNothingPendingAnswersNull), so stdout is captured around it.
        testing::internal::CaptureStdout();
        conn = listener.accept();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Socket was accepted!\n");
        ASSERT_NE(conn, nullptr);
        EXPECT_EQ(listener.m_state, MACIBM_socket::state_open);
        EXPECT_EQ(conn->m_state, MACIBM_socket::state_connected);
        EXPECT_EQ(conn->poll(), MACIBM_socket::state_connected);
    }
    MACIBM_socket listener;
    MACIBM_socket* conn = nullptr;
    int client = -1;
    int port = 0;
};

TEST_F(Sockets, AcceptReceiveSendAndPeerClose) {
    connect_and_accept();
    MACIBM_socket_addresses a;
    conn->addresses(a);
    EXPECT_EQ(a.local_port, port);
    EXPECT_EQ(a.peer_address, htonl(INADDR_LOOPBACK));
    EXPECT_GT(a.peer_port, 0);

    char buf[64];
    // With nothing waiting, receive answers 0 without blocking and leaves at_eof false. A 0 alone
    // therefore does not mean the peer has closed.
    EXPECT_EQ(conn->receive(buf, sizeof buf), 0);  // nothing waiting
    EXPECT_FALSE(conn->at_eof());
    ASSERT_EQ(::send(client, "hello", 5, 0), 5);
    wait_readable(*conn);
    EXPECT_EQ(conn->receive(buf, 0), 0);  // an empty buffer is not the peer's end
    EXPECT_FALSE(conn->at_eof());
    ASSERT_EQ(conn->receive(buf, sizeof buf), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");

    EXPECT_EQ(conn->send("world", 5), 5);
    char back[8] = {};
    ASSERT_EQ(::recv(client, back, sizeof back, 0), 5);
    EXPECT_EQ(std::string(back, 5), "world");

    // The peer closes its side while this side still sends: 0 with end of input.
    ::shutdown(client, SHUT_WR);
    wait_readable(*conn);
    EXPECT_EQ(conn->receive(buf, sizeof buf), 0);
    EXPECT_TRUE(conn->at_eof());
    EXPECT_EQ(conn->m_state, MACIBM_socket::state_connected);
    // After this side shut down sending, the same answer is -1 and closed.
    conn->shutdown_send();
    EXPECT_EQ(conn->receive(buf, sizeof buf), -1);
    EXPECT_EQ(conn->m_state, MACIBM_socket::state_closed);
}

TEST_F(Sockets, PeerResetClosesTheConnection) {
    connect_and_accept();
    // A linger of on with a 0 timeout makes close() send a reset instead of a normal end.
    linger l{1, 0};  // close with a reset
    ASSERT_EQ(setsockopt(client, SOL_SOCKET, SO_LINGER, &l, sizeof l), 0);
    ::close(client);
    client = -1;
    wait_readable(*conn);
    int r = 0;
    // The first sends can still succeed before the reset arrives, so the test tries up to 100
    // times until one answers -1. The state becomes closed while m_error stays 0.
    for (int i = 0; i < 100 && r >= 0; ++i) r = conn->send("x", 1);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(conn->m_state, MACIBM_socket::state_closed);
    EXPECT_EQ(conn->m_error, 0);
}

TEST_F(Sockets, ShutdownClosesUnlessInError) {
    connect_and_accept();
    conn->shutdown();
    EXPECT_EQ(conn->m_state, MACIBM_socket::state_closed);
    char c;
    EXPECT_EQ(::recv(client, &c, 1, 0), 0);  // the peer sees the end
    // A socket already in the error state, with no handle, keeps that state through shutdown()
    // instead of becoming closed.
    MACIBM_socket broken;
    broken.m_state = MACIBM_socket::state_error;
    broken.m_handle = -1;
    broken.shutdown();
    EXPECT_EQ(broken.m_state, MACIBM_socket::state_error);
}

TEST_F(Sockets, SecondOpenOfTheSamePortFails) {
    MACIBM_socket second;
    // The listener still holds the port, so this open fails with EADDRINUSE and the socket is left
    // in the error state.
    second.open(port, true, false);
    EXPECT_EQ(second.m_state, MACIBM_socket::state_error);
    EXPECT_EQ(second.m_error, EADDRINUSE);
    second.close();
    // Only loopback listens.
    MACIBM_socket_addresses a;
    listener.addresses(a);
    EXPECT_EQ(a.local_address, INADDR_LOOPBACK);
}

TEST_F(Sockets, AcceptWithNothingPendingAnswersNull) {
    testing::internal::CaptureStdout();
    MACIBM_socket* s = listener.accept();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Socket was accepted!\n");
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(listener.m_state, MACIBM_socket::state_open);
}

}  // namespace
