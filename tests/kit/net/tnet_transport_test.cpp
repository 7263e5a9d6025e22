/*
 * Exercises the kit's socket transport on loopback: datagrams, stream connections, sockets added
 * from outside, shutdown and restart from within a callback, and descriptor handling. In the usual
 * course a test creates a transport, sets its callback, starts it, and then waits on a recorder,
 * because events come from the transport's receive thread. Whatever receives the callbacks is
 * declared before the TransportHolder, so that it is destroyed after the transport has stopped.
 * Tests on closing pause after the expected event, so that a second one would be caught. A few
 * tests work on sockets directly or replace the recorder with a callback that acts on the
 * transport.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kit/net/tnet_socket.h"
#include "kit/net/tnet_transport.h"
#include "kit/net/tnet_utils.h"
#include "tests/kit/net/net_test_util.h"

using kitnet_test::countAtLeast;
using kitnet_test::EventRecorder;
using kitnet_test::RecordedEvent;

namespace {

// One address family for the parameterised tests: the host to bind and connect to, with the socket
// types that match it.
struct Family {
    const char* name;
    const char* loopback;
    tnet_socket_type_t udp;
    tnet_socket_type_t tcp;
};

// The names end up in the test names, where only letters, digits and underscores are allowed, and
// SetUp compares against "IPv6" to decide on skipping.
const Family kFamilies[] = {
    {"IPv4", "127.0.0.1", tnet_socket_type_udp_ipv4, tnet_socket_type_tcp_ipv4},
    {"IPv6", "::1", tnet_socket_type_udp_ipv6, tnet_socket_type_tcp_ipv6},
};

// Binding a UDP socket to ::1 is the probe: a null result means the machine or container has no
// usable IPv6 loopback. Port 0 avoids a clash with a port in use.
bool ipv6Available() {
    tnet_socket_t* s = tnet_socket_create("::1", 0, tnet_socket_type_udp_ipv6);
    const bool ok = s != nullptr;
    TSK_OBJECT_SAFE_FREE(s);
    return ok;
}

// Runs its tests once per family. tnet_startup comes before the possible skip because TearDown
// runs after a skip as well, which keeps startup and cleanup paired.
class TransportFamilyTest : public ::testing::TestWithParam<Family> {
protected:
    void SetUp() override {
        tnet_startup();
        if (std::string(GetParam().name) == "IPv6" && !ipv6Available()) {
            GTEST_SKIP() << "no IPv6 loopback in this environment";
        }
    }
    void TearDown() override { tnet_cleanup(); }
};

// A plain TCP client connected to 127.0.0.1:port; -1 on failure.
int connectPlain(tnet_port_t port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    tnet_sockaddr_t to;
    tnet_sockaddr_init("127.0.0.1", port, tnet_socket_type_tcp_ipv4, &to);
    // When socket() fails, the connect is not tried and the negative descriptor is returned as it
    // is. A failed connect closes the socket first, so the caller has nothing to release on -1.
    if (s >= 0 && connect(s, reinterpret_cast<struct sockaddr*>(&to), sizeof(struct sockaddr_in)) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// Owns one transport for the length of a scope, so a test that leaves early through an ASSERT
// still stops its receive thread. Locals are destroyed in reverse order, hence a recorder declared
// above the holder outlives the callbacks.
struct TransportHolder {
    tnet_transport_t* t = nullptr;
    // A TCP server on a free loopback port, started with the callback; its port, 0 on failure.
    tnet_port_t startTcpServer(tnet_transport_cb_f callback, const void* data) {
        t = tnet_transport_create("127.0.0.1", 0, tnet_socket_type_tcp_ipv4, "server");
        tnet_port_t port = 0;
        // The steps run in this order and stop at the first failure. The callback is set before
        // the start so that no event can precede it, and the port is read from the master socket,
        // named by TNET_INVALID_FD. After a failure t stays set, and the destructor releases it.
        if (!t || tnet_transport_set_callback(t, callback, data) != 0 || tnet_transport_start(t) != 0 ||
            tnet_transport_get_ip_n_port(t, TNET_INVALID_FD, nullptr, &port) != 0) {
            return 0;
        }
        return port;
    }
    // Shutdown comes before the release, and a holder that was never filled does nothing.
    ~TransportHolder() {
        if (t) {
            tnet_transport_shutdown(t);
            TSK_OBJECT_SAFE_FREE(t);
        }
    }
};

} // namespace

// Sends 5000 numbered datagrams and expects exactly 5000 data events, each with the next number.
// Equal counts rule out duplicates as well as losses.
TEST_P(TransportFamilyTest, DatagramsArriveInOrderUnderLoad) {
    const Family& f = GetParam();
    EventRecorder rec; // outlives the transports that call it
    TransportHolder rx, tx;
    rx.t = tnet_transport_create(f.loopback, 0, f.udp, "rx");
    tx.t = tnet_transport_create(f.loopback, 0, f.udp, "tx");
    ASSERT_NE(rx.t, nullptr);
    ASSERT_NE(tx.t, nullptr);
    ASSERT_EQ(tnet_transport_set_callback(rx.t, EventRecorder::callback, &rec), 0);
    ASSERT_EQ(tnet_transport_start(rx.t), 0);
    ASSERT_EQ(tnet_transport_start(rx.t), 0) << "a second start is a no-op";

    tnet_ip_t ip;
    tnet_port_t port = 0;
    ASSERT_EQ(tnet_transport_get_ip_n_port(rx.t, TNET_INVALID_FD, &ip, &port), 0);
    // The address is read back as text and must equal the one given at creation; only the port was
    // left open.
    EXPECT_STREQ(ip, f.loopback);
    ASSERT_NE(port, 0);
    tnet_sockaddr_t to;
    ASSERT_EQ(tnet_sockaddr_init(f.loopback, port, f.udp, &to), 0);

    // Batches keep the kernel buffer from overflowing; the order is the transport's business.
    constexpr int kBatches = 25, kPerBatch = 200;
    int seq = 0;
    for (int b = 0; b < kBatches; ++b) {
        for (int i = 0; i < kPerBatch; ++i, ++seq) {
            char msg[32];
            // Eight digits with leading zeros: number 42 travels as "00000042", and atoi reads it
            // back as 42, since it always takes the digits as decimal.
            const int len = snprintf(msg, sizeof(msg), "%08d", seq);
            // The sending transport is never started: sending works on the caller's thread and
            // needs no receive thread.
            ASSERT_EQ(tnet_transport_sendto(tx.t, tnet_transport_get_master_fd(tx.t),
                                            reinterpret_cast<struct sockaddr*>(&to), msg, len),
                      (tsk_size_t)len);
        }
        // The target is the running total, not the batch size: 200 after the first batch, 5000
        // after the last. The next batch starts only when the previous one has been delivered in
        // full.
        ASSERT_TRUE(rec.waitFor([&](const auto& ev) { return countAtLeast(ev, event_data, (size_t)seq); }))
            << "batch " << b;
    }
    const auto events = rec.events();
    ASSERT_EQ(events.size(), (size_t)seq);
    for (int i = 0; i < seq; ++i) {
        ASSERT_EQ(events[i].type, event_data);
        ASSERT_EQ(atoi(events[i].data.c_str()), i) << "out of order at " << i;
        ASSERT_EQ(events[i].fd, tnet_transport_get_master_fd(rx.t));
    }
}

// Follows one TCP connection from connect to close and checks the events at both ends: accepted,
// data and closed on the server; connected and data on the client.
TEST_P(TransportFamilyTest, StreamConnectionEventsComeOnceAndInOrder) {
    const Family& f = GetParam();
    EventRecorder srec, crec;
    TransportHolder server, client;
    server.t = tnet_transport_create(f.loopback, 0, f.tcp, "server");
    client.t = tnet_transport_create(f.loopback, 0, f.tcp, "client");
    ASSERT_NE(server.t, nullptr);
    ASSERT_NE(client.t, nullptr);
    tnet_transport_set_callback(server.t, EventRecorder::callback, &srec);
    tnet_transport_set_callback(client.t, EventRecorder::callback, &crec);
    ASSERT_EQ(tnet_transport_start(server.t), 0);
    ASSERT_EQ(tnet_transport_start(client.t), 0);
    tnet_port_t port = 0;
    ASSERT_EQ(tnet_transport_get_public_ip_n_port(server.t, TNET_INVALID_FD, nullptr, &port), 0);

    const tnet_fd_t fd = tnet_transport_connectto(client.t, f.loopback, port, f.tcp);
    ASSERT_NE(fd, TNET_INVALID_FD);
    EXPECT_TRUE(tnet_transport_have_socket(client.t, fd));
    tnet_port_t local_port = 0;
    ASSERT_EQ(tnet_get_ip_n_port(fd, tsk_true, nullptr, &local_port), 0);
    EXPECT_NE(local_port, 0);

    // A megabyte of a counting pattern: the server must see the exact bytes in order.
    std::string payload(1 << 20, '\0');
    // The product repeats every 256 bytes, and the shift adds one per 512: byte 0 is 0 and byte
    // 512 is 1. Pieces of the stream that changed places would not match.
    for (size_t i = 0; i < payload.size(); ++i) {
        payload[i] = (char)(i * 31 + (i >> 9));
    }
    ASSERT_EQ(tnet_transport_send(client.t, fd, payload.data(), payload.size()), payload.size());
    // TCP may split the megabyte into any number of events, so the wait adds up bytes instead of
    // counting events. TNET_INVALID_FD stands for whichever descriptor the data came in on.
    ASSERT_TRUE(srec.waitFor(
        [&](const auto& ev) { return EventRecorder::bytesIn(ev, TNET_INVALID_FD) >= payload.size(); },
        10000));
    EXPECT_EQ(srec.dataOn(TNET_INVALID_FD), payload);

    const auto sev = srec.events();
    ASSERT_FALSE(sev.empty());
    EXPECT_EQ(sev.front().type, event_accepted) << "accepted comes before the data";
    EXPECT_EQ(srec.count(event_accepted), 1u);
    // The accepted connection has its own descriptor, different from the master's, and the server
    // learns it from this event. Replies and the later closed event are tied to it.
    const tnet_fd_t accepted_fd = sev.front().fd;

    // The server answers on the accepted descriptor; the client sees connected first, then the data.
    ASSERT_EQ(tnet_transport_send(server.t, accepted_fd, "pong", 4), 4u);
    ASSERT_TRUE(crec.waitFor([&](const auto& ev) { return EventRecorder::dataIn(ev, fd) == "pong"; }));
    const auto cev = crec.events();
    ASSERT_GE(cev.size(), 2u);
    EXPECT_EQ(cev.front().type, event_connected);
    EXPECT_EQ(cev.front().fd, fd);
    EXPECT_EQ(crec.count(event_connected), 1u);

    // The client side closes: the server gets exactly one closed event for that connection.
    tnet_fd_t closing = fd;
    ASSERT_EQ(tnet_transport_remove_socket(client.t, &closing), 0);
    EXPECT_EQ(closing, TNET_INVALID_FD) << "an owned descriptor is closed by the removal";
    EXPECT_FALSE(tnet_transport_have_socket(client.t, fd));
    ASSERT_TRUE(srec.waitFor([](const auto& ev) { return countAtLeast(ev, event_closed, 1); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(srec.count(event_closed), 1u);
    EXPECT_EQ(srec.events().back().type, event_closed);
    EXPECT_EQ(srec.events().back().fd, accepted_fd);
    EXPECT_FALSE(tnet_transport_have_socket(server.t, accepted_fd));
    EXPECT_EQ(crec.count(event_closed), 0u) << "removing our own socket reports nothing";
}

// The generator puts the family's name at the end of each test name, so a failure reads as IPv4 or
// IPv6 instead of a row number.
INSTANTIATE_TEST_SUITE_P(Families, TransportFamilyTest, ::testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(info.param.name); });

// Three peers in turn end their connection in different ways, and each must yield one closed
// event, whatever the server's read returned at the end.
TEST(Transport, PeerClosingGivesExactlyOneClosedEvent) {
    EventRecorder rec;
    TransportHolder server;
    const tnet_port_t port = server.startTcpServer(EventRecorder::callback, &rec);
    ASSERT_NE(port, 0);

    // Several plain peers: one closes politely, one resets, one closes right after sending.
    for (int mode = 0; mode < 3; ++mode) {
        const int s = connectPlain(port);
        ASSERT_GE(s, 0);
        // The counts run over all peers so far, so mode 2 waits for the third accepted event.
        // Waiting before the close makes sure that the reset in mode 1 hits a connection the
        // transport already holds.
        ASSERT_TRUE(
            rec.waitFor([&](const auto& ev) { return countAtLeast(ev, event_accepted, (size_t)mode + 1); }));
        if (mode == 1) {
            struct linger lg = {1, 0}; // close with RST
            setsockopt(s, SOL_SOCKET, SO_LINGER, &lg, sizeof(lg));
        }
        if (mode == 2) {
            ASSERT_EQ(write(s, "bye", 3), 3);
        }
        close(s);
        // The next peer connects only after this closed event, which lets the kernel give out the
        // same descriptor number again and makes the check at the end worthwhile.
        ASSERT_TRUE(rec.waitFor([&](const auto& ev) {
            return countAtLeast(ev, event_closed, (size_t)mode + 1);
        })) << "mode "
            << mode;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(rec.count(event_closed), 3u);
    EXPECT_EQ(rec.dataOn(TNET_INVALID_FD), "bye");
    // Per connection: accepted, [data], closed. Descriptors are reused, so after a closed event the next
    // event on that descriptor must be a new connection.
    const auto ev = rec.events();
    // For each closed event only the next event on the same number is looked at. Closed on 7
    // followed by accepted on 7 passes; data or a second closed on 7 fails. A number that never
    // comes back needs no check.
    for (size_t i = 0; i < ev.size(); ++i) {
        if (ev[i].type != event_closed) {
            continue;
        }
        for (size_t j = i + 1; j < ev.size(); ++j) {
            if (ev[j].fd == ev[i].fd) {
                EXPECT_EQ(ev[j].type, event_accepted) << "event after closed at " << j;
                break;
            }
        }
    }
}

TEST(Transport, ConnectToClosedPortFails) {
    // A port that was just free: connection refused, not a 10 s wait.
    tnet_socket_t* probe = tnet_socket_create("127.0.0.1", 0, tnet_socket_type_tcp_ipv4);
    ASSERT_NE(probe, nullptr);
    // The port is copied out before the socket is freed. The probe is gone by the time of the
    // connect, so nothing listens there.
    const tnet_port_t port = probe->port;
    TSK_OBJECT_SAFE_FREE(probe);

    TransportHolder client;
    client.t = tnet_transport_create("127.0.0.1", 0, tnet_socket_type_tcp_ipv4, "client");
    ASSERT_NE(client.t, nullptr);
    ASSERT_EQ(tnet_transport_start(client.t), 0);
    EXPECT_EQ(tnet_transport_connectto(client.t, "127.0.0.1", port, tnet_socket_type_tcp_ipv4),
              TNET_INVALID_FD);
    // A missing host, port 0 and a null transport must give the same invalid descriptor as a
    // refused connection, so callers have one failure value to test.
    EXPECT_EQ(tnet_transport_connectto(client.t, nullptr, port, tnet_socket_type_tcp_ipv4), TNET_INVALID_FD);
    EXPECT_EQ(tnet_transport_connectto(client.t, "127.0.0.1", 0, tnet_socket_type_tcp_ipv4), TNET_INVALID_FD);
    EXPECT_EQ(tnet_transport_connectto(nullptr, "127.0.0.1", port, tnet_socket_type_tcp_ipv4),
              TNET_INVALID_FD);
}

// Adds a second UDP socket to a running transport, as for RTCP next to RTP, and checks that its
// data is reported under its own descriptor until it is removed.
TEST(Transport, AddedSocketsReportTheirDataAndCanBeRemoved) {
    EventRecorder rec;
    TransportHolder t;
    t.t = tnet_transport_create("127.0.0.1", 0, tnet_socket_type_udp_ipv4, "rtp");
    ASSERT_NE(t.t, nullptr);
    tnet_transport_set_callback(t.t, EventRecorder::callback, &rec);
    ASSERT_EQ(tnet_transport_start(t.t), 0);

    tnet_socket_t* rtcp = tnet_socket_create("127.0.0.1", 0, tnet_socket_type_udp_ipv4);
    ASSERT_NE(rtcp, nullptr);
    EXPECT_FALSE(tnet_transport_have_socket(t.t, rtcp->fd));
    // Added without handing over ownership: the test keeps rtcp and frees it itself at the end.
    // The receive thread already runs, so it has to pick up the new socket while waiting.
    ASSERT_EQ(tnet_transport_add_socket(t.t, rtcp->fd, rtcp->type, tsk_false, tsk_true), 0);
    EXPECT_TRUE(tnet_transport_have_socket(t.t, rtcp->fd));

    tnet_socket_t* sender = tnet_socket_create("127.0.0.1", 0, tnet_socket_type_udp_ipv4);
    ASSERT_NE(sender, nullptr);
    tnet_sockaddr_t to;
    tnet_sockaddr_init("127.0.0.1", rtcp->port, rtcp->type, &to);
    ASSERT_EQ(tnet_sockfd_sendto(sender->fd, reinterpret_cast<struct sockaddr*>(&to), "rtcp", 4), 4);
    ASSERT_TRUE(rec.waitFor([&](const auto& ev) { return EventRecorder::dataIn(ev, rtcp->fd) == "rtcp"; }));

    // Removal of a socket we do not own leaves the descriptor open.
    tnet_fd_t fd = rtcp->fd;
    ASSERT_EQ(tnet_transport_remove_socket(t.t, &fd), 0);
    // The variable keeps its value here, unlike after the removal of an owned descriptor, which
    // resets it to TNET_INVALID_FD.
    EXPECT_EQ(fd, rtcp->fd);
    EXPECT_FALSE(tnet_transport_have_socket(t.t, rtcp->fd));
    EXPECT_NE(tnet_transport_remove_socket(t.t, &fd), 0) << "unknown descriptor";
    // After the removal the datagram must stay in the socket for the test to read. A receive
    // thread still watching the descriptor could take it first, and the recorder would then hold
    // more than "rtcp".
    ASSERT_EQ(tnet_sockfd_sendto(sender->fd, reinterpret_cast<struct sockaddr*>(&to), "late", 4), 4);
    char buf[16];
    ASSERT_EQ(tnet_sockfd_waitUntilReadable(rtcp->fd, 2000), 0);
    EXPECT_EQ(tnet_sockfd_recvfrom(rtcp->fd, buf, sizeof(buf), 0, nullptr), 4);
    EXPECT_EQ(rec.dataOn(rtcp->fd), "rtcp");
    TSK_OBJECT_SAFE_FREE(rtcp);
    TSK_OBJECT_SAFE_FREE(sender);
}

namespace {
// The address that reaches a loopback UDP transport's master socket.
tnet_sockaddr_t masterAddress(tnet_transport_t* t) {
    tnet_sockaddr_t to;
    tnet_port_t port = 0;
    tnet_transport_get_ip_n_port(t, TNET_INVALID_FD, nullptr, &port);
    tnet_sockaddr_init("127.0.0.1", port, tnet_socket_type_udp_ipv4, &to);
    return to;
}

// Shuts its transport down from the first event only: the datagrams still queued reach the restarted
// transport, which must then stay started.
struct ShutdownFromCallback {
    tnet_transport_t* t;
    std::atomic<int> calls{0};
    // Runs on the receive thread, so this shutdown is called by the very thread it has to end and
    // cannot wait for that thread to finish. The counter is atomic because the test reads it from
    // its own thread.
    static int cb(const tnet_transport_event_t* e) {
        auto* self = static_cast<ShutdownFromCallback*>(const_cast<void*>(e->callback_data));
        if (self->calls++ == 0) tnet_transport_shutdown(self->t);
        return 0;
    }
};
} // namespace

// Queues five datagrams and expects a single callback: once the first one has shut the transport
// down, the rest must not be delivered by that run.
TEST(Transport, ShutdownFromItsOwnCallbackStopsDelivery) {
    ShutdownFromCallback s;
    TransportHolder t;
    t.t = tnet_transport_create("127.0.0.1", 0, tnet_socket_type_udp_ipv4, "self-stop");
    ASSERT_NE(t.t, nullptr);
    // The pointer is set before the start, since the callback uses it on the first event. It is
    // borrowed; the holder keeps ownership.
    s.t = t.t;
    tnet_transport_set_callback(t.t, ShutdownFromCallback::cb, &s);
    ASSERT_EQ(tnet_transport_start(t.t), 0);
    tnet_sockaddr_t to = masterAddress(t.t);
    for (int i = 0; i < 5; ++i) {
        tnet_transport_sendto(t.t, tnet_transport_get_master_fd(t.t), reinterpret_cast<struct sockaddr*>(&to),
                              "x", 1);
    }
    // Polls for up to about 10 s (1000 rounds of 10 ms), because the shutdown happens on the
    // receive thread at a moment the test cannot know.
    for (int i = 0; i < 1000 && tnet_transport_is_started(t.t); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(tnet_transport_is_started(t.t));
    // Time for a further datagram to be delivered by mistake; without it the count could be read
    // too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(s.calls.load(), 1);
    // It can be started again on the same master socket.
    ASSERT_EQ(tnet_transport_start(t.t), 0);
    EXPECT_TRUE(tnet_transport_is_started(t.t));
}

namespace {
// Restarts its transport from the first event, as an owner re-creating a broken socket would.
struct RestartFromCallback {
    tnet_transport_t* t = nullptr;
    EventRecorder rec;
    std::atomic<int> restarts{0};
    static int cb(const tnet_transport_event_t* e) {
        auto* self = static_cast<RestartFromCallback*>(const_cast<void*>(e->callback_data));
        // fetch_add returns the value before the addition, so only the first event sees 0. Later
        // events skip the restart, which would otherwise repeat for each datagram.
        if (self->restarts.fetch_add(1) == 0) {
            tnet_transport_shutdown(self->t);
            tnet_transport_start(self->t);
        }
        // The recorder finds itself through callback_data, which here points to this struct. A
        // changed copy passes the event on without touching the transport's own, and it only has
        // to last for the call.
        tnet_transport_event_t copy = *e;
        copy.callback_data = &self->rec;
        return EventRecorder::callback(&copy);
    }
};
} // namespace

// Shuts down and starts again inside the first callback, then checks that later datagrams arrive
// once and in order. An old receive thread running on beside the new one could swap them.
TEST(Transport, RestartFromItsOwnCallbackKeepsOneReceiveThread) {
    RestartFromCallback r;
    TransportHolder t;
    t.t = tnet_transport_create("127.0.0.1", 0, tnet_socket_type_udp_ipv4, "self-restart");
    ASSERT_NE(t.t, nullptr);
    r.t = t.t;
    tnet_transport_set_callback(t.t, RestartFromCallback::cb, &r);
    ASSERT_EQ(tnet_transport_start(t.t), 0);
    tnet_sockaddr_t to = masterAddress(t.t);
    const tnet_fd_t fd = tnet_transport_get_master_fd(t.t);
    ASSERT_EQ(tnet_transport_sendto(t.t, fd, reinterpret_cast<struct sockaddr*>(&to), "a", 1), 1u);
    // The callback restarts first and records afterwards, so once "a" is visible the restart is
    // over and is_started speaks of the new run.
    ASSERT_TRUE(
        r.rec.waitFor([](const auto& ev) { return EventRecorder::dataIn(ev, TNET_INVALID_FD) == "a"; }));
    EXPECT_TRUE(tnet_transport_is_started(t.t));
    // The new run delivers what comes next, once and in order.
    for (const char* m : {"b", "c", "d"}) {
        ASSERT_EQ(tnet_transport_sendto(t.t, fd, reinterpret_cast<struct sockaddr*>(&to), m, 1), 1u);
    }
    // Waits for four bytes or more, not for the exact text, so that a repeated datagram ends the
    // wait and then fails the comparison below.
    ASSERT_TRUE(
        r.rec.waitFor([](const auto& ev) { return EventRecorder::dataIn(ev, TNET_INVALID_FD).size() >= 4; }));
    EXPECT_EQ(r.rec.dataOn(TNET_INVALID_FD), "abcd");
}

// Bad input is reported through return values: null from creation, nonzero from start and
// shutdown, 0 bytes from send and false from the lookup.
TEST(Transport, CreationRefusesBadArguments) {
    EXPECT_EQ(tnet_transport_create("127.0.0.1", 0, tnet_socket_type_invalid, "bad"), nullptr);
    EXPECT_EQ(tnet_transport_create("not an address", 0, tnet_socket_type_udp_ipv4, "bad"), nullptr);
    EXPECT_EQ(tnet_transport_create_2(nullptr, "bad"), nullptr);
    EXPECT_NE(tnet_transport_start(nullptr), 0);
    EXPECT_NE(tnet_transport_shutdown(nullptr), 0);
    EXPECT_EQ(tnet_transport_send(nullptr, 3, "x", 1), 0u);
    EXPECT_FALSE(tnet_transport_have_socket(nullptr, 3));
}

// A transport built on a given socket borrows it: get_master returns the same object, and shutting
// down and freeing the transport must leave its descriptor usable.
TEST(Transport, TransportOnAnExistingSocketLeavesItOpen) {
    tnet_socket_t* sock = tnet_socket_create("127.0.0.1", 0, tnet_socket_type_udp_ipv4);
    ASSERT_NE(sock, nullptr);
    tnet_transport_t* t = tnet_transport_create_2(sock, "RTP/RTCP Manager");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(tnet_transport_get_master(t), sock);
    EXPECT_STREQ(tnet_transport_get_description(t), "RTP/RTCP Manager");
    ASSERT_EQ(tnet_transport_start(t), 0);
    tnet_transport_shutdown(t);
    TSK_OBJECT_SAFE_FREE(t);
    tnet_port_t port = 0;
    // Asking the kernel for the bound port shows that the descriptor is open, and comparing it
    // with the stored port shows that it is still the same socket.
    EXPECT_EQ(tnet_get_ip_n_port(sock->fd, tsk_true, nullptr, &port), 0) << "descriptor still open";
    EXPECT_EQ(port, sock->port);
    // The test made the socket, so the test frees it, after the transport is gone.
    TSK_OBJECT_SAFE_FREE(sock);
}

// Sixteen clients send 64 KiB each at the same time. Grouped by descriptor, the events must give
// back every client's bytes in order, with one closed event per connection.
TEST(Transport, ManyConcurrentConnectionsKeepTheirOrderAndCloseOnce) {
    EventRecorder rec;
    TransportHolder server;
    const tnet_port_t port = server.startTcpServer(EventRecorder::callback, &rec);
    ASSERT_NE(port, 0);

    constexpr int kClients = 16;
    constexpr size_t kBytes = 64 * 1024;
    std::vector<int> clients;
    for (int i = 0; i < kClients; ++i) {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        tnet_sockaddr_t to;
        tnet_sockaddr_init("127.0.0.1", port, tnet_socket_type_tcp_ipv4, &to);
        ASSERT_EQ(connect(s, reinterpret_cast<struct sockaddr*>(&to), sizeof(struct sockaddr_in)), 0);
        clients.push_back(s);
    }
    // All connections are open together before any client writes or closes. No descriptor number
    // can therefore be used twice, and collecting data by number gives exactly one client's
    // stream.
    ASSERT_TRUE(rec.waitFor([&](const auto& ev) { return countAtLeast(ev, event_accepted, kClients); }));
    // Every client writes its own pattern from its own thread, then closes.
    std::vector<std::thread> writers;
    for (int i = 0; i < kClients; ++i) {
        // Index and socket are captured by value, since i changes while the threads run. Each
        // thread is the sole owner of its socket from here on and closes it.
        writers.emplace_back([i, s = clients[i]] {
            std::string data(kBytes, '\0');
            for (size_t k = 0; k < kBytes; ++k) {
                // The letter moves on every 1000 bytes, starting from the client's own: client 3
                // starts with D, and at byte 2000 it has reached F.
                data[k] = (char)('A' + (i + k / 1000) % 26);
            }
            size_t off = 0;
            while (off < data.size()) {
                // write may take fewer bytes than offered, so the offset advances by what was
                // accepted. On an error the loop ends early, and the size check on the server's
                // side then fails.
                const ssize_t n = write(s, data.data() + off, std::min<size_t>(4096, data.size() - off));
                if (n <= 0) {
                    break;
                }
                off += (size_t)n;
            }
            close(s);
        });
    }
    for (auto& w : writers) {
        w.join();
    }
    ASSERT_TRUE(rec.waitFor([&](const auto& ev) { return countAtLeast(ev, event_closed, kClients); }, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(rec.count(event_closed), (size_t)kClients);
    const auto ev = rec.events();
    std::set<std::string> seen;
    for (const auto& e : ev) {
        if (e.type != event_accepted) {
            continue;
        }
        const std::string data = EventRecorder::dataIn(ev, e.fd);
        ASSERT_EQ(data.size(), kBytes) << "fd " << e.fd;
        // The pattern tells which client it was and that no byte moved.
        const int i = (data[0] - 'A' + 26) % 26;
        // A step of 997 is shorter than a run of 1000 equal letters, so each full run is sampled
        // at least once without comparing all 65536 bytes.
        for (size_t k = 0; k < kBytes; k += 997) {
            ASSERT_EQ(data[k], (char)('A' + (i + k / 1000) % 26)) << "fd " << e.fd << " byte " << k;
        }
        seen.insert(data.substr(0, 1));
    }
    // Sixteen different first letters mean that no client's data turned up under two connections.
    EXPECT_EQ(seen.size(), (size_t)kClients);
}

// Four threads send on the same connection at once. Messages may arrive in any order, but the
// bytes of one must stay together.
TEST(Transport, ConcurrentSendersDoNotInterleaveTheirMessages) {
    EventRecorder rec;
    TransportHolder server, client;
    server.t = tnet_transport_create("127.0.0.1", 0, tnet_socket_type_tcp_ipv4, "server");
    client.t = tnet_transport_create("127.0.0.1", 0, tnet_socket_type_tcp_ipv4, "client");
    ASSERT_NE(server.t, nullptr);
    ASSERT_NE(client.t, nullptr);
    tnet_transport_set_callback(server.t, EventRecorder::callback, &rec);
    ASSERT_EQ(tnet_transport_start(server.t), 0);
    ASSERT_EQ(tnet_transport_start(client.t), 0);
    tnet_port_t port = 0;
    tnet_transport_get_ip_n_port(server.t, TNET_INVALID_FD, nullptr, &port);
    const tnet_fd_t fd = tnet_transport_connectto(client.t, "127.0.0.1", port, tnet_socket_type_tcp_ipv4);
    ASSERT_NE(fd, TNET_INVALID_FD);
    // Large messages from four threads: each must arrive whole, never cut by another thread's bytes.
    constexpr int kThreads = 4, kMessages = 8;
    constexpr size_t kSize = 256 * 1024;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&, t] {
            // Each message consists of one letter throughout, so thread 2 sends only c. A single
            // foreign byte inside a message is enough to reveal a cut.
            const std::string msg(kSize, (char)('a' + t));
            for (int m = 0; m < kMessages; ++m) {
                EXPECT_EQ(tnet_transport_send(client.t, fd, msg.data(), msg.size()), msg.size());
            }
        });
    }
    for (auto& s : senders) {
        s.join();
    }
    // 4 threads times 8 messages times 256 KiB make 8388608 bytes, or 8 MiB.
    const size_t total = kThreads * kMessages * kSize;
    ASSERT_TRUE(rec.waitFor(
        [&](const auto& ev) { return EventRecorder::bytesIn(ev, TNET_INVALID_FD) >= total; }, 20000));
    const std::string data = rec.dataOn(TNET_INVALID_FD);
    ASSERT_EQ(data.size(), total);
    // All messages have the same length, so whole messages start at multiples of kSize. Each slice
    // is compared with a block of its own first letter, which leaves the order of the threads
    // free.
    for (size_t off = 0; off < total; off += kSize) {
        ASSERT_EQ(data.compare(off, kSize, std::string(kSize, data[off])), 0)
            << "message at " << off << " was cut";
    }
}

namespace {

// On each event: whether its descriptor is still open and marked close-on-exec.
struct DescriptorProbe {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::pair<tnet_transport_event_type_t, int>> seen; // event, F_GETFD result (-1: closed)

    static int callback(const tnet_transport_event_t* e) {
        auto* self = static_cast<DescriptorProbe*>(const_cast<void*>(e->callback_data));
        // F_GETFD gives the descriptor's flags, 0 or more, while it is open, and -1 once it is
        // closed. It is asked before the lock, so waiting for the mutex cannot delay the look.
        const int flags = fcntl(e->local_fd, F_GETFD);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->seen.emplace_back(e->type, flags);
        self->cv.notify_all();
        return 0;
    }
    // Waits up to 5 s for an event of the type and returns the flags stored with the first one.
    // The result is -2 if none came, so a missing event can be told from a closed descriptor (-1);
    // a check for 0 or more rejects both.
    int flagsAt(tnet_transport_event_type_t type) {
        std::unique_lock<std::mutex> lock(mutex);
        int flags = -2;
        // The search sets flags as it goes, and wait_for runs it before sleeping too, so an event
        // recorded before the call is found at once.
        cv.wait_for(lock, std::chrono::seconds(5), [&] {
            for (const auto& [t, f] : seen) {
                if (t == type) {
                    flags = f;
                    return true;
                }
            }
            return false;
        });
        return flags;
    }
};

} // namespace

// The owner hears of a closed connection while the number is still its own: a new socket cannot take
// it before the owner forgot the old one.
TEST(Transport, ClosedIsReportedBeforeTheDescriptorIsClosed) {
    DescriptorProbe probe;
    TransportHolder server;
    const tnet_port_t port = server.startTcpServer(DescriptorProbe::callback, &probe);
    ASSERT_NE(port, 0);

    const int s = connectPlain(port);
    ASSERT_GE(s, 0);
    // Waiting for the accepted event before closing keeps the two steps apart: the closed event
    // can then only come from the close below.
    const int accepted = probe.flagsAt(event_accepted);
    ASSERT_GE(accepted, 0);
    EXPECT_TRUE(accepted & FD_CLOEXEC) << "accepted connections must not leak into child processes";
    close(s);
    EXPECT_GE(probe.flagsAt(event_closed), 0) << "the descriptor was closed before the owner heard of it";
}

// Every descriptor the kit opens is closed in child processes.
TEST(Transport, SocketsAreClosedOnExec) {
    const tnet_socket_type_t types[] = {tnet_socket_type_udp_ipv4, tnet_socket_type_tcp_ipv4};
    // Datagram and stream sockets are checked separately, and the connection made by connectto
    // follows below, as it is a further way to get a descriptor.
    for (tnet_socket_type_t type : types) {
        tnet_socket_t* s = tnet_socket_create("127.0.0.1", 0, type);
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(fcntl(s->fd, F_GETFD) & FD_CLOEXEC) << type;
        TSK_OBJECT_SAFE_FREE(s);
    }
    TransportHolder server, client;
    server.t = tnet_transport_create("127.0.0.1", 0, tnet_socket_type_tcp_ipv4, "server");
    client.t = tnet_transport_create("127.0.0.1", 0, tnet_socket_type_tcp_ipv4, "client");
    ASSERT_TRUE(server.t && client.t);
    ASSERT_EQ(tnet_transport_start(server.t), 0);
    ASSERT_EQ(tnet_transport_start(client.t), 0);
    tnet_port_t port = 0;
    ASSERT_EQ(tnet_transport_get_ip_n_port(server.t, TNET_INVALID_FD, nullptr, &port), 0);
    const tnet_fd_t fd = tnet_transport_connectto(client.t, "127.0.0.1", port, tnet_socket_type_tcp_ipv4);
    ASSERT_NE(fd, TNET_INVALID_FD);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
}

// A peer that stops reading: the send fails as a whole and the stream ends, so what the peer has is a
// message cut at its end, never followed by the next message's bytes.
TEST(Transport, AStreamSendCompletesOrEndsTheConnection) {
    // A local socket pair stands in for a connection. Nothing reads from fds[1] until the send has
    // returned, so the sender runs into a full buffer.
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // In non-blocking mode a full buffer comes back to tnet_sockfd_send as an error, instead of
    // holding the thread inside the kernel with no reader to free it.
    ASSERT_EQ(tnet_sockfd_set_nonblocking(fds[0]), 0);
    const std::string message(8 * 1024 * 1024, 'm');
    // The 8 MiB are meant to exceed what the pair can buffer. Part of them goes out, yet the
    // result must be negative and not a partial count.
    EXPECT_LT(tnet_sockfd_send(fds[0], message.data(), message.size(), 0), 0);

    size_t received = 0;
    bool ended = false;
    std::vector<char> buf(64 * 1024);
    // Drains what was buffered. A read of 0 or less is the end of the stream; a poll without data
    // for 2 s leaves ended false and fails the test. fds[0] is still open here, so the end can
    // only come from the failed send.
    for (int i = 0; i < 10000 && !ended; ++i) {
        pollfd p{fds[1], POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0) {
            break;
        }
        const ssize_t n = read(fds[1], buf.data(), buf.size());
        if (n <= 0) {
            ended = true;
        } else {
            received += (size_t)n;
        }
    }
    EXPECT_TRUE(ended) << "the connection stayed open after part of a message";
    // Fewer bytes than the message proves that it really was cut, so the test did exercise the
    // failing path.
    EXPECT_LT(received, message.size());
    close(fds[0]);
    close(fds[1]);
}

namespace {
// Every wait of every receive thread since the hook was set, as the longest it would last.
std::mutex gWaitsMutex;
// Filled by receive threads and read by the test, so every access takes gWaitsMutex.
std::vector<int> gWaits;
// Runs on the receive thread for each wait, so it only stores the timeout and returns.
void recordWait(int timeoutMs) {
    std::lock_guard<std::mutex> lock(gWaitsMutex);
    gWaits.push_back(timeoutMs);
}
size_t waitsSoFar() {
    std::lock_guard<std::mutex> lock(gWaitsMutex);
    return gWaits.size();
}
} // namespace

// An idle transport (a signed-in program between calls) must not wake its receive thread on a clock;
// and its thread carries a name that says whose it is.
TEST(Transport, AnIdleReceiveThreadWaitsUntilSomethingArrives) {
    {
        // The list is shared by the whole process, so entries from an earlier use are removed
        // first. The inner block releases the mutex before the hook can need it.
        std::lock_guard<std::mutex> lock(gWaitsMutex);
        gWaits.clear();
    }
    // Set before the transport is created, so that its very first wait is recorded too.
    tnet_transport_set_wait_hook(recordWait);
    EventRecorder rec;
    TransportHolder t;
    t.t = tnet_transport_create("127.0.0.1", 0, tnet_socket_type_udp_ipv4, "RTP/RTCP Manager");
    ASSERT_NE(t.t, nullptr);
    tnet_transport_set_callback(t.t, EventRecorder::callback, &rec);
    ASSERT_EQ(tnet_transport_start(t.t), 0);
    // A bare socket sends the datagram, so the transport under test is the only one with a receive
    // thread here.
    tnet_socket_t* sender = tnet_socket_create("127.0.0.1", 0, tnet_socket_type_udp_ipv4);
    ASSERT_NE(sender, nullptr);
    tnet_sockaddr_t to = masterAddress(t.t);
    ASSERT_EQ(tnet_sockfd_sendto(sender->fd, reinterpret_cast<struct sockaddr*>(&to), "ping", 4), 4);
    const tnet_fd_t master = tnet_transport_get_master_fd(t.t);
    ASSERT_TRUE(rec.waitFor([&](const auto& ev) { return EventRecorder::dataIn(ev, master) == "ping"; }));
    // The first wait, then the one after the datagram: that one is the idle wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The recorder shows "ping" while the callback is still running, and the thread goes back to
    // waiting only afterwards. Hence the count is polled, with a limit of 10 s.
    while (waitsSoFar() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(waitsSoFar(), 2u);

    bool named = false;
    // Linux lists each thread of the process as a directory here, with its name in comm. The
    // transport must still be running, or its thread would be gone from the list.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        named = named || name == "rtp-receive";
    }
    // The hook is taken out before the list is examined, so that later waits do not call into this
    // test's records.
    tnet_transport_set_wait_hook(nullptr);
    TSK_OBJECT_SAFE_FREE(sender);
    // Declared after the holder, this lock is released before the holder's destructor stops the
    // transport, so a receive thread still in recordWait cannot block that shutdown.
    std::lock_guard<std::mutex> lock(gWaitsMutex);
    // A timeout of -1 means waiting without limit, as with poll. Any other value would wake the
    // thread although nothing had arrived.
    for (int timeout : gWaits)
        EXPECT_EQ(timeout, -1) << "a receive thread waited on a clock";
    EXPECT_TRUE(named) << "no thread named rtp-receive";
}
