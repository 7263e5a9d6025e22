/*
 * Exercises the kit's TLS transport over loopback: encrypted data in both directions, event size,
 * certificate checks, sharing of trust stores and the handling of a peer that speaks no TLS. The
 * fixture starts a server and a client transport, each reporting to its own recorder, and each
 * test connects to the port the server was given. Sends return on the test's thread while events
 * arrive on a receive thread, so checks on received data come after a bounded wait on the
 * recorder. Certificates can be replaced between connections without restarting either transport.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>

#include "kit/net/tnet_tls.h"
#include "kit/net/tnet_transport.h"
#include "kit/net/tnet_utils.h"
#include "tests/kit/net/net_test_util.h"
#include "tests/kit/net/tls_test_certs.h"

using kitnet_test::countAtLeast;
using kitnet_test::EventRecorder;

namespace {

// Runs a started TLS server and client for each test. The recorders are members, and TearDown
// stops both transports before the members are destroyed, so no callback reaches a dead recorder.
class TlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* home = std::getenv("ZAVREL_HOME");
        // The certificate helper gets this directory, and the test with a bad CA file writes there
        // too, so it must be writable.
        dir_ = home ? home : "/tmp";
        ASSERT_TRUE(kitnet_test::makeTestCert(dir_, "server", "IP:127.0.0.1,DNS:localhost", &server_cert_));
        ASSERT_TRUE(kitnet_test::makeTestCert(dir_, "other", "IP:127.0.0.1", &other_cert_));
        server_ = tnet_transport_create("127.0.0.1", 0, tnet_socket_type_tls_ipv4, "SIP transport");
        ASSERT_NE(server_, nullptr);
        // Arguments are CA file, certificate, key and whether to verify the peer. The server
        // presents a certificate but asks none of the client.
        ASSERT_EQ(tnet_transport_tls_set_certs(server_, nullptr, server_cert_.cert.c_str(),
                                               server_cert_.key.c_str(), tsk_false),
                  0);
        tnet_transport_set_callback(server_, EventRecorder::callback, &srec_);
        ASSERT_EQ(tnet_transport_start(server_), 0);
        // The server was created with port 0, so its real port has to be read back before a client
        // can connect.
        tnet_transport_get_ip_n_port(server_, TNET_INVALID_FD, nullptr, &port_);
        client_ = tnet_transport_create("127.0.0.1", 0, tnet_socket_type_tls_ipv4, "client");
        ASSERT_NE(client_, nullptr);
        tnet_transport_set_callback(client_, EventRecorder::callback, &crec_);
        ASSERT_EQ(tnet_transport_start(client_), 0);
    }
    void TearDown() override {
        // When an assertion stops SetUp halfway, TearDown still runs; the pointers not yet set are
        // null and are skipped.
        for (auto* t : {client_, server_}) {
            if (t) {
                tnet_transport_shutdown(t);
                tsk_object_unref(t);
            }
        }
    }

    std::string dir_;
    kitnet_test::TestCert server_cert_, other_cert_;
    tnet_transport_t* server_ = nullptr;
    tnet_transport_t* client_ = nullptr;
    EventRecorder srec_, crec_;
    tnet_port_t port_ = 0;
};

} // namespace

TEST_F(TlsTest, EncryptedConnectionCarriesDataBothWaysAndClosesOnce) {
    // The server's own certificate serves as the client's CA, so verification is on and can
    // succeed.
    ASSERT_EQ(tnet_transport_tls_set_certs(client_, server_cert_.cert.c_str(), nullptr, nullptr, tsk_true),
              0);
    const tnet_fd_t fd = tnet_transport_connectto(client_, "127.0.0.1", port_, tnet_socket_type_tls_ipv4);
    ASSERT_NE(fd, TNET_INVALID_FD);

    std::string payload(300 * 1024, '\0');
    for (size_t i = 0; i < payload.size(); ++i) {
        // The first term repeats every 256 bytes and the second adds one per KiB: bytes 0 and 256
        // are both 0, byte 1024 is 1. A lost or swapped 1 KiB piece therefore shows up in the
        // comparison.
        payload[i] = (char)(i * 7 + (i >> 10));
    }
    ASSERT_EQ(tnet_transport_send(client_, fd, payload.data(), payload.size()), payload.size());
    ASSERT_TRUE(srec_.waitFor(
        [&](const auto& ev) { return EventRecorder::bytesIn(ev, TNET_INVALID_FD) >= payload.size(); },
        10000));
    EXPECT_EQ(srec_.dataOn(TNET_INVALID_FD), payload) << "decrypted bytes equal what was sent";
    const auto sev = srec_.events();
    ASSERT_EQ(sev.front().type, event_accepted) << "accepted once the handshake is done, before any data";
    EXPECT_EQ(srec_.count(event_accepted), 1u);

    ASSERT_EQ(tnet_transport_send(server_, sev.front().fd, "SIP/2.0 200 OK\r\n\r\n", 18), 18u);
    ASSERT_TRUE(crec_.waitFor(
        [&](const auto& ev) { return EventRecorder::dataIn(ev, fd) == "SIP/2.0 200 OK\r\n\r\n"; }));
    EXPECT_EQ(crec_.events().front().type, event_connected);

    tnet_fd_t closing = fd;
    ASSERT_EQ(tnet_transport_remove_socket(client_, &closing), 0);
    ASSERT_TRUE(srec_.waitFor([](const auto& ev) { return countAtLeast(ev, event_closed, 1); }));
    // The wait above ends at the first closed event; this pause leaves time for a wrongly repeated
    // one to be counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(srec_.count(event_closed), 1u);
}

// A peer that keeps sending must not keep the receive thread reading one connection into one event.
TEST_F(TlsTest, ASteadyStreamArrivesInBoundedEvents) {
    const tnet_fd_t fd = tnet_transport_connectto(client_, "127.0.0.1", port_, tnet_socket_type_tls_ipv4);
    ASSERT_NE(fd, TNET_INVALID_FD);
    const std::string block(256 * 1024, 'z');
    constexpr size_t kBlocks = 64;
    std::thread sender([&] {
        for (size_t i = 0; i < kBlocks; ++i) {
            ASSERT_EQ(tnet_transport_send(client_, fd, block.data(), block.size()), block.size());
        }
    });
    sender.join();
    // A finished send does not mean the server has read everything, so the full 16 MiB (64 blocks
    // of 256 KiB) is awaited before sizes are measured.
    ASSERT_TRUE(srec_.waitFor(
        [&](const auto& ev) { return EventRecorder::bytesIn(ev, TNET_INVALID_FD) >= kBlocks * block.size(); },
        20000));
    size_t largest = 0;
    for (const auto& e : srec_.events()) {
        largest = std::max(largest, e.data.size());
    }
    EXPECT_EQ(EventRecorder::bytesIn(srec_.events(), TNET_INVALID_FD), kBlocks * block.size());
    // The limit is 1040 KiB, or 1064960 bytes: reading may pass 1 MiB by the one record that
    // crosses it, and a TLS record carries at most 16 KiB of data.
    EXPECT_LE(largest, (size_t)(1024 + 16) * 1024) << "at most 1 MiB and a record per event";
}

// Connects once per row with a different pairing of server certificate and client trust. Failure
// shows as an invalid descriptor from the connect call itself, so no event has to be awaited.
TEST_F(TlsTest, ClientChecksTheServerCertificate) {
    kitnet_test::TestCert named;
    ASSERT_TRUE(kitnet_test::makeTestCert(dir_, "named", "DNS:sip.example.test", &named));
    struct Case {
        const char* name;
        const kitnet_test::TestCert* server;
        const kitnet_test::TestCert* trusted; // null: no CA given
        bool verify;
        bool ok;
    };
    // The second row fails on trust: the server shows server_cert_ while the client knows only
    // other_cert_. The last row fails on the name alone: its certificate is trusted but lists only
    // sip.example.test, and the client connects to 127.0.0.1.
    const Case cases[] = {
        {"trusted and naming 127.0.0.1", &server_cert_, &server_cert_, true, true},
        {"another certificate trusted", &server_cert_, &other_cert_, true, false},
        {"no check asked", &server_cert_, nullptr, false, true},
        {"trusted but naming another host", &named, &named, true, false},
    };
    for (const auto& c : cases) {
        // Both transports are already running, so the new settings must apply to the next
        // connection; otherwise the third row would still be refused with the second row's trust.
        ASSERT_EQ(tnet_transport_tls_set_certs(server_, nullptr, c.server->cert.c_str(),
                                               c.server->key.c_str(), tsk_false),
                  0);
        ASSERT_EQ(tnet_transport_tls_set_certs(client_, c.trusted ? c.trusted->cert.c_str() : nullptr,
                                               nullptr, nullptr, c.verify),
                  0);
        tnet_fd_t fd = tnet_transport_connectto(client_, "127.0.0.1", port_, tnet_socket_type_tls_ipv4);
        EXPECT_EQ(fd != TNET_INVALID_FD, c.ok) << c.name;
        if (fd != TNET_INVALID_FD) {
            tnet_transport_remove_socket(client_, &fd);
        }
    }
}

// Client contexts read the system's store once and share it, per CA file given besides it; a CA file
// written anew is read anew. A server's store is its own.
TEST_F(TlsTest, ClientContextsShareTheTrustStoreReadOnce) {
    // Two clients without a CA file, two with the same one, and a server with that file as well.
    // The pairs must share a store, while the server must not share the clients' store.
    SSL_CTX* contexts[5] = {
        tnet_tls_ctx_create(false, "", "", "", true),
        tnet_tls_ctx_create(false, "", "", "", true),
        tnet_tls_ctx_create(false, server_cert_.cert, "", "", true),
        tnet_tls_ctx_create(false, server_cert_.cert, "", "", true),
        tnet_tls_ctx_create(true, server_cert_.cert, server_cert_.cert, server_cert_.key, true),
    };
    for (SSL_CTX* ctx : contexts)
        ASSERT_NE(ctx, nullptr);
    const auto store = [&](int i) { return tnet_tls_ctx_trust_store(contexts[i]); };
    EXPECT_EQ(store(0), store(1));
    EXPECT_EQ(store(2), store(3));
    EXPECT_NE(store(0), store(2));
    EXPECT_NE(store(4), store(2));
    // The certificate is made again under the same name, so a cache that went by the path alone
    // would hand back the old store.
    ASSERT_TRUE(kitnet_test::makeTestCert(dir_, "server", "IP:127.0.0.1,DNS:localhost", &server_cert_));
    SSL_CTX* renewed = tnet_tls_ctx_create(false, server_cert_.cert, "", "", true);
    ASSERT_NE(renewed, nullptr);
    // The old contexts are still alive here. Were they freed first, a new store could land at the
    // old address and compare equal by chance.
    EXPECT_NE(tnet_tls_ctx_trust_store(renewed), store(2));
    tnet_tls_ctx_free(&renewed);
    for (SSL_CTX*& ctx : contexts)
        tnet_tls_ctx_free(&ctx);
    // A file that is no certificate is refused, as before.
    const std::string bad = dir_ + "/not_a_ca.pem";
    FILE* f = std::fopen(bad.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("not a certificate\n", f);
    std::fclose(f);
    EXPECT_EQ(tnet_tls_ctx_create(false, bad, "", "", true), nullptr);
}

TEST_F(TlsTest, PlainBytesToATlsServerAreDroppedWithoutEvents) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    tnet_sockaddr_t to;
    // The plain TCP type only fills in the address; the port is the TLS server's.
    tnet_sockaddr_init("127.0.0.1", port_, tnet_socket_type_tcp_ipv4, &to);
    ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&to), sizeof(sockaddr_in)), 0);
    const char junk[] = "REGISTER sip:127.0.0.1 SIP/2.0\r\n\r\n";
    // One is taken off the size so that the string's closing zero byte is not sent.
    ASSERT_EQ(write(s, junk, sizeof(junk) - 1), (ssize_t)sizeof(junk) - 1);
    // The server gives up the handshake and closes; the peer sees the end of the connection.
    char buf[256];
    ssize_t n;
    // The server may send some bytes before it closes, so these are read and dropped. Zero
    // (orderly end) or a negative result (reset) ends the loop, and a silent server fails the 3 s
    // wait.
    do {
        ASSERT_EQ(tnet_sockfd_waitUntilReadable(s, 3000), 0);
        n = read(s, buf, sizeof(buf));
    } while (n > 0);
    close(s);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(srec_.events().empty()) << "no accepted, data or closed event for a failed handshake";
}
