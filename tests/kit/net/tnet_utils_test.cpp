/*
 * Exercises address parsing, source selection, waits, sockets and the transport on real loopback
 * sockets, so it needs a host with a working 127.0.0.1. Sockets are bound to port 0 and the port
 * the kernel chose is read back, which keeps runs from colliding on a fixed number. The two
 * recovery tests break a descriptor behind its owner's back, then let
 * tnet_socket_handle_brokenpipe give the same socket object a new one. Events of the transport
 * reach the test through an EventRecorder, and the tests wait on it instead of sleeping.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "kit/net/tnet_socket.h"
#include "kit/net/tnet_transport.h"
#include "kit/net/tnet_utils.h"
#include "tests/kit/net/net_test_util.h"

using kitnet_test::EventRecorder;

TEST(NetUtils, SockaddrInitAndBack) {
    struct Case {
        const char* host;
        tnet_port_t port;
        tnet_socket_type_t type;
        int ret;
        const char* ip;
    };
    // A null host stands for the wildcard of the family in the type, as the third row shows. The
    // last two rows fail with the same code although one is a malformed address and the other a
    // valid one of the wrong family.
    const Case cases[] = {
        {"127.0.0.1", 5060, tnet_socket_type_udp_ipv4, 0, "127.0.0.1"},
        {"::1", 5061, tnet_socket_type_tcp_ipv6, 0, "::1"},
        {nullptr, 9, tnet_socket_type_udp_ipv4, 0, "0.0.0.0"},
        {"0.0.0.0", 9, tnet_socket_type_udp_ipv4, 0, "0.0.0.0"},
        {"::", 9, tnet_socket_type_udp_ipv6, 0, "::"},
        {"localhost", 80, tnet_socket_type_tcp_ipv4, 0, "127.0.0.1"},
        {"999.1.1.1", 1, tnet_socket_type_udp_ipv4, TNET_ERROR_NOT_FOUND, nullptr},
        {"::1", 1, tnet_socket_type_udp_ipv4, TNET_ERROR_NOT_FOUND, nullptr}, // family mismatch
    };
    for (const auto& c : cases) {
        tnet_sockaddr_t addr;
        ASSERT_EQ(tnet_sockaddr_init(c.host, c.port, c.type, &addr), c.ret) << (c.host ? c.host : "(null)");
        if (c.ret != 0) {
            // addr is not initialised above, so a zero family proves that the failing call itself
            // cleared it.
            EXPECT_EQ(addr.ss_family, 0) << "a failed init leaves the address unset";
            continue;
        }
        tnet_ip_t ip;
        tnet_port_t port = 0;
        ASSERT_EQ(tnet_get_sockip_n_port(reinterpret_cast<sockaddr*>(&addr), &ip, &port), 0);
        EXPECT_STREQ(ip, c.ip);
        EXPECT_EQ(port, c.port);
    }
    EXPECT_EQ(tnet_sockaddr_init("127.0.0.1", 1, tnet_socket_type_udp_ipv4, nullptr),
              TNET_ERROR_INVALID_PARAMETER);
    // A zeroed address has family 0, which is neither IPv4 nor IPv6: no ip can be read from it and
    // its size is 0.
    tnet_sockaddr_t unset = {};
    tnet_ip_t ip;
    EXPECT_NE(tnet_get_sockip_n_port(reinterpret_cast<sockaddr*>(&unset), &ip, nullptr), 0);
    EXPECT_EQ(tnet_get_sockaddr_size(reinterpret_cast<sockaddr*>(&unset)), 0u);
}

TEST(NetUtils, BestSourceAndLocalAddresses) {
    tnet_ip_t src;
    ASSERT_EQ(tnet_getbestsource("127.0.0.1", 5060, tnet_socket_type_tcp_ipv4, &src), 0);
    EXPECT_STREQ(src, "127.0.0.1");
    EXPECT_EQ(tnet_getbestsource("127.0.0.1", 5060, tnet_socket_type_tcp_ipv4, nullptr),
              TNET_ERROR_INVALID_PARAMETER);
    const auto with_lo = tnet_get_local_addresses(AF_INET, tsk_true);
    const auto without_lo = tnet_get_local_addresses(AF_INET, tsk_false);
    EXPECT_NE(std::find(with_lo.begin(), with_lo.end(), "127.0.0.1"), with_lo.end());
    EXPECT_EQ(std::find(without_lo.begin(), without_lo.end(), "127.0.0.1"), without_lo.end());
}

TEST(NetUtils, WaitsAndDescriptorAddresses) {
    tnet_socket_t* a = tnet_socket_create("127.0.0.1", 0, tnet_socket_type_udp_ipv4);
    tnet_socket_t* b = tnet_socket_create("127.0.0.1", 0, tnet_socket_type_udp_ipv4);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(TNET_SOCKET_IS_VALID(a));
    // Port 0 was asked for; the object must hold the port really bound, since peers are pointed at
    // a->port below.
    EXPECT_NE(a->port, 0);
    tnet_port_t port = 0;
    ASSERT_EQ(tnet_get_ip_n_port(a->fd, tsk_true, nullptr, &port), 0);
    EXPECT_EQ(port, a->port);
    EXPECT_EQ(tnet_sockfd_waitUntilWritable(a->fd, 100), 0);
    // This has to run before the datagram is sent: with nothing queued the wait must use up its 50
    // ms and report a timeout, not an error.
    EXPECT_EQ(tnet_sockfd_waitUntilReadable(a->fd, 50), TNET_ERROR_TIMEOUT);
    tnet_sockaddr_t to;
    tnet_sockaddr_init("127.0.0.1", a->port, a->type, &to);
    ASSERT_EQ(tnet_sockfd_sendto(b->fd, reinterpret_cast<sockaddr*>(&to), "ping", 4), 4);
    EXPECT_EQ(tnet_sockfd_waitUntilReadable(a->fd, 1000), 0);
    tsk_size_t avail = 0;
    EXPECT_EQ(tnet_sockfd_get_readable_size(a->fd, &avail), 0);
    // One datagram is waiting and it carries the four bytes of "ping".
    EXPECT_EQ(avail, 4u);
    EXPECT_EQ(tnet_sockfd_sendto(b->fd, nullptr, "x", 1), TNET_ERROR_INVALID_PARAMETER);
    EXPECT_LT(tnet_sockfd_send(-1, "x", 1, 0), 0);
    TSK_OBJECT_SAFE_FREE(a);
    TSK_OBJECT_SAFE_FREE(b);
    // Binding a port in use fails cleanly.
    tnet_socket_t* tcp = tnet_socket_create("127.0.0.1", 0, tnet_socket_type_tcp_ipv4);
    ASSERT_NE(tcp, nullptr);
    // On Linux, TCP sockets that set SO_REUSEADDR may share a port until one of them listens, so
    // listening makes the conflict below certain.
    ASSERT_EQ(listen(tcp->fd, 1), 0);
    EXPECT_EQ(tnet_socket_create("127.0.0.1", tcp->port, tnet_socket_type_tcp_ipv4), nullptr);
    TSK_OBJECT_SAFE_FREE(tcp);
}

// The RTP manager's recovery: the system takes a datagram socket away (shut down or closed under the
// transport), the transport reports a broken pipe once, the owner re-creates the socket on the same port
// and the data comes again on the new descriptor.
TEST(NetUtils, BrokenPipeIsReportedAndTheSocketRecovers) {
    struct Case {
        const char* name;
        void (*apply)(int fd);
    };
    // After a shutdown the number still belongs to the socket; after a close it is free and the
    // next descriptor opened may get it. Recovery has to work for both.
    const Case cases[] = {
        {"shut down", [](int fd) { ::shutdown(fd, SHUT_RDWR); }},
        {"closed", [](int fd) { ::close(fd); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tnet_transport_t* t =
            tnet_transport_create("127.0.0.1", 0, tnet_socket_type_udp_ipv4, "RTP/RTCP Manager");
        ASSERT_NE(t, nullptr);
        EventRecorder rec;
        tnet_transport_set_callback(t, EventRecorder::callback, &rec);
        tnet_socket_t* rtcp = tnet_socket_create("127.0.0.1", 0, tnet_socket_type_udp_ipv4);
        ASSERT_NE(rtcp, nullptr);
        const tnet_port_t rtcp_port = rtcp->port;
        ASSERT_EQ(tnet_transport_add_socket(t, rtcp->fd, rtcp->type, tsk_false, tsk_true), 0);
        ASSERT_EQ(tnet_transport_start(t), 0);

        // Kept apart because the re-creation below replaces rtcp->fd, while the event and the
        // removal concern the old number.
        const tnet_fd_t old_fd = rtcp->fd;
        c.apply(rtcp->fd);
        ASSERT_TRUE(
            rec.waitFor([](const auto& ev) { return kitnet_test::countAtLeast(ev, event_brokenpipe, 1); }));
        EXPECT_EQ(rec.events().back().fd, old_fd);
        EXPECT_EQ(rec.count(event_brokenpipe), 1u) << "reported once";

        tnet_fd_t fd = old_fd;
        // The transport still lists the broken descriptor after reporting it; taking it out is the
        // owner's task. It is removed before the re-creation because the new socket may get the
        // same number, and a later removal would then hit the new entry.
        ASSERT_TRUE(tnet_transport_have_socket(t, fd));
        ASSERT_EQ(tnet_transport_remove_socket(t, &fd), 0);
        ASSERT_EQ(tnet_socket_handle_brokenpipe(rtcp), 0);
        // Peers keep sending to the port they know, so a new descriptor on another port would be
        // no recovery.
        EXPECT_EQ(rtcp->port, rtcp_port);
        ASSERT_EQ(tnet_transport_add_socket(t, rtcp->fd, rtcp->type, tsk_false, tsk_true), 0);

        tnet_socket_t* peer = tnet_socket_create("127.0.0.1", 0, tnet_socket_type_udp_ipv4);
        tnet_sockaddr_t to;
        tnet_sockaddr_init("127.0.0.1", rtcp_port, tnet_socket_type_udp_ipv4, &to);
        ASSERT_EQ(tnet_sockfd_sendto(peer->fd, reinterpret_cast<sockaddr*>(&to), "rtcp", 4), 4);
        // Data is looked up by descriptor, so this must be read after the re-creation.
        const tnet_fd_t new_fd = rtcp->fd;
        EXPECT_TRUE(rec.waitFor([&](const auto& ev) { return EventRecorder::dataIn(ev, new_fd) == "rtcp"; }));
        // The transport was given the address of rec and the descriptor of rtcp, so it is shut
        // down while both still exist.
        tnet_transport_shutdown(t);
        TSK_OBJECT_SAFE_FREE(t);
        TSK_OBJECT_SAFE_FREE(rtcp);
        TSK_OBJECT_SAFE_FREE(peer);
    }
}

// A descriptor closed under a socket may be taken by someone else before the owner re-creates it: the
// re-creation leaves that newcomer open.
TEST(NetUtils, RecreatingASocketLeavesItsReusedNumberToTheNewOwner) {
    tnet_socket_t* sock = tnet_socket_create("127.0.0.1", 0, tnet_socket_type_udp_ipv4);
    ASSERT_NE(sock, nullptr);
    const tnet_fd_t number = sock->fd;
    ::close(number);
    tnet_socket_t* newcomer = tnet_socket_create("127.0.0.1", 0, tnet_socket_type_udp_ipv4);
    ASSERT_NE(newcomer, nullptr);
    // The scenario depends on POSIX handing out the lowest free number; a descriptor opened in
    // between by another thread would stop the test here.
    ASSERT_EQ(newcomer->fd, number) << "the lowest free number is taken again";
    ASSERT_EQ(tnet_socket_handle_brokenpipe(sock), 0);
    EXPECT_NE(sock->fd, number);
    // F_GETFD only queries the number and gives -1 if it is not open. Closing the remembered
    // number during re-creation would cut off newcomer.
    EXPECT_GE(fcntl(number, F_GETFD), 0) << "the newcomer's descriptor was closed";
    TSK_OBJECT_SAFE_FREE(sock);
    TSK_OBJECT_SAFE_FREE(newcomer);
}

TEST(NetUtils, PublicAddressOfAWildcardTransportIsAUsableOne) {
    tnet_transport_t* t =
        tnet_transport_create(nullptr, 0, tnet_socket_type_tcp_ipv4, "MSRP/MSRPS transport");
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(tnet_transport_get_master(t)->ip, "0.0.0.0");
    tnet_ip_t ip, best;
    tnet_port_t port = 0;
    // With no valid descriptor given, the answer is about the master socket, as the port check
    // shows.
    ASSERT_EQ(tnet_transport_get_public_ip_n_port(t, TNET_INVALID_FD, &ip, &port), 0);
    EXPECT_EQ(port, tnet_transport_get_master(t)->port);
    // Without any route (a closed sandbox) the wildcard is all there is.
    const bool routed = tnet_getbestsource(nullptr, 0, tnet_socket_type_tcp_ipv4, &best) == 0;
    EXPECT_STREQ(ip, routed ? best : "0.0.0.0");
    TSK_OBJECT_SAFE_FREE(t);
}
