// The RTP manager over real sockets on 127.0.0.1: UDP exchange between two managers, the opening
// datagram, sorting of RTP, RTCP and STUN, symmetric RTP, bad input, SRTP, and the media-proxy mode
// against a TCP listener of the test.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kit/net/tnet_ice_candidate.h"
#include "kit/net/tnet_ice_ctx.h"
#include "kit/net/tnet_stun.h"
#include "kit/net/tnet_types.h"
#include "kit/net/tnet_utils.h"
#include "kit/rtp/trtp.h"
#include "kit/rtp/trtp_tcp_reader.h"
#include "tests/kit/base/log_capture.h"
#include "tests/kit/rtp/rtp_test_util.h"

using rtp_test::Obj;

namespace {

template <typename F> bool wait_for(F condition, int timeout_ms = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

struct Received {
    std::mutex mutex;
    std::vector<uint16_t> seqs;
    std::vector<uint32_t> timestamps;
    std::vector<std::string> payloads;
    size_t count() {
        std::lock_guard<std::mutex> g(mutex);
        return seqs.size();
    }
    static int cb(const void* data, const trtp_rtp_packet_t* packet) {
        auto* self = (Received*)data;
        std::lock_guard<std::mutex> g(self->mutex);
        self->seqs.push_back(packet->header->seq_num);
        self->timestamps.push_back(packet->header->timestamp);
        self->payloads.emplace_back((const char*)packet->payload.data_const, packet->payload.size);
        return 0;
    }
};

int udp_socket(sockaddr_in* addr) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, (sockaddr*)&in, sizeof(in));
    socklen_t len = sizeof(*addr);
    getsockname(fd, (sockaddr*)addr, &len);
    return fd;
}

std::vector<uint8_t> recv_datagram(int fd, int timeout_ms, sockaddr_in* from = nullptr) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) != 1) return {};
    std::vector<uint8_t> bytes(2048);
    sockaddr_in source{};
    socklen_t len = sizeof(source);
    const ssize_t n = recvfrom(fd, bytes.data(), bytes.size(), 0, (sockaddr*)&source, &len);
    if (from) *from = source;
    bytes.resize(n > 0 ? (size_t)n : 0);
    return bytes;
}

void send_to_port(int fd, uint16_t port, const std::vector<uint8_t>& bytes) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    sendto(fd, bytes.data(), bytes.size(), 0, (sockaddr*)&to, sizeof(to));
}

std::vector<uint8_t> rtp_bytes(uint16_t seq, uint8_t pt = 0, size_t payload = 160) {
    Obj<trtp_rtp_packet_t> packet(trtp_rtp_packet_create(0x1234, seq, 1000u + seq * 160u, pt, tsk_false));
    std::vector<uint8_t> body(payload, 0x55);
    trtp_rtp_packet_set_payload(packet.get(), body.data(), body.size());
    std::vector<uint8_t> out(trtp_rtp_packet_guess_serialbuff_size(packet.get()));
    trtp_rtp_packet_serialize_to(packet.get(), out.data(), out.size());
    return out;
}

Obj<trtp_manager_t> udp_manager(bool rtcp) {
    Obj<trtp_manager_t> m(trtp_manager_create(rtcp, "127.0.0.1", tsk_false));
    trtp_manager_set_port_range(m.get(), 20000, 60000);
    return m;
}

// A started manager, receiving into `got`, whose RTP and RTCP peers are plain sockets of the test (the
// RTP opening datagram already read).
struct ManagerWithPeer {
    explicit ManagerWithPeer(bool rtcp = false) : m(udp_manager(rtcp)) {}
    sockaddr_in peer{}, rtcp_peer{};
    const int fd = udp_socket(&peer);
    const int rtcp_fd = udp_socket(&rtcp_peer);
    Received got; // outlives the manager, whose thread calls into it
    Obj<trtp_manager_t> m;
    uint16_t port = 0;

    // Fatal failures are reported through gtest; check with ASSERT_NO_FATAL_FAILURE.
    void start(uint32_t rate_limit = 0) {
        ASSERT_EQ(trtp_manager_prepare(m.get()), 0);
        trtp_manager_set_rtp_callback(m.get(), Received::cb, &got);
        if (rate_limit) trtp_manager_set_rtp_rate_limit(m.get(), rate_limit);
        trtp_manager_set_rtp_remote(m.get(), "127.0.0.1", ntohs(peer.sin_port));
        ASSERT_EQ(trtp_manager_start(m.get()), 0);
        recv_datagram(fd, 2000);
        port = trtp_manager_get_public_port(m.get());
    }
    ~ManagerWithPeer() {
        m.reset();
        close(fd);
        close(rtcp_fd);
    }
};

TEST(RtpManager, PrepareBindsAnEvenPortAndRtcpOnTheNextOdd) {
    auto m = udp_manager(true);
    ASSERT_EQ(trtp_manager_prepare(m.get()), 0);
    const tnet_port_t port = trtp_manager_get_public_port(m.get());
    EXPECT_GE(port, 20000);
    EXPECT_LE(port, 60000);
    EXPECT_EQ(port % 2, 0);
    EXPECT_EQ(trtp_manager_get_rtcp_public_port(m.get()), port + 1);
    EXPECT_STREQ(trtp_manager_get_public_ip(m.get()), "127.0.0.1");
    EXPECT_EQ(trtp_manager_prepare(m.get()), -2);
}

// Another program may take a media port at any time: the manager binds another pair, and a port in use
// on the way is no error.
TEST(RtpManager, APortTakenMeanwhileIsPassedOverWithoutAnError) {
    auto m = udp_manager(true);
    ASSERT_EQ(trtp_manager_prepare(m.get()), 0);
    const tnet_port_t first = trtp_manager_get_public_port(m.get());
    trtp_manager_stop(m.get());
    // The same pair is tried first again; its RTCP port is now somebody else's.
    const int taken = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(uint16_t(first + 1));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    kitbase_test::LogCapture log;
    ASSERT_EQ(trtp_manager_prepare(m.get()), 0);
    const tnet_port_t second = trtp_manager_get_public_port(m.get());
    EXPECT_NE(second, first);
    EXPECT_EQ(second % 2, 0);
    EXPECT_EQ(trtp_manager_get_rtcp_public_port(m.get()), second + 1);
    EXPECT_TRUE(log.lines(TSK_DEBUG_LEVEL_ERROR).empty()) << log.lines(TSK_DEBUG_LEVEL_ERROR).front();
    close(taken);
}

TEST(RtpManager, TwoManagersExchangeRtpAndTimestampsFollowTheLastPacketFlag) {
    Received at_b; // outlives the managers, whose threads call into it
    auto a = udp_manager(true), b = udp_manager(true);
    ASSERT_EQ(trtp_manager_prepare(a.get()), 0);
    ASSERT_EQ(trtp_manager_prepare(b.get()), 0);
    trtp_manager_set_rtp_callback(b.get(), Received::cb, &at_b);
    trtp_manager_set_rtp_remote(a.get(), "127.0.0.1", trtp_manager_get_public_port(b.get()));
    trtp_manager_set_rtp_remote(b.get(), "127.0.0.1", trtp_manager_get_public_port(a.get()));
    trtp_manager_set_payload_type(a.get(), 8);
    EXPECT_EQ(trtp_manager_send_rtp(a.get(), "x", 1, 160, tsk_false, tsk_true), 0); // not started
    ASSERT_EQ(trtp_manager_start(a.get()), 0);
    ASSERT_EQ(trtp_manager_start(b.get()), 0);
    EXPECT_EQ(trtp_manager_start(a.get()), 0);

    const uint16_t seq0 = trtp_manager_get_seq_num(a.get());
    const uint32_t ts0 = trtp_manager_get_timestamp(a.get());
    EXPECT_EQ(trtp_manager_send_rtp(a.get(), "one", 3, 160, tsk_true, tsk_false), 15);
    EXPECT_EQ(trtp_manager_send_rtp(a.get(), "two", 3, 160, tsk_false, tsk_true), 15);
    EXPECT_EQ(trtp_manager_send_rtp(a.get(), "three", 5, 160, tsk_false, tsk_true), 17);
    ASSERT_TRUE(wait_for([&] { return at_b.count() == 3; }));
    std::lock_guard<std::mutex> g(at_b.mutex);
    EXPECT_EQ(at_b.seqs, (std::vector<uint16_t>{seq0, (uint16_t)(seq0 + 1), (uint16_t)(seq0 + 2)}));
    EXPECT_EQ(at_b.timestamps, (std::vector<uint32_t>{ts0, ts0, ts0 + 160}));
    EXPECT_EQ(at_b.payloads[2], "three");
}

TEST(RtpManager, OpeningDatagramGoesOutOnceFromALocalPort) {
    sockaddr_in peer_rtp{}, peer_rtcp{};
    const int rtp_fd = udp_socket(&peer_rtp);
    const int rtcp_fd = udp_socket(&peer_rtcp);
    auto m = udp_manager(true);
    ASSERT_EQ(trtp_manager_prepare(m.get()), 0);
    trtp_manager_set_rtp_remote(m.get(), "127.0.0.1", ntohs(peer_rtp.sin_port));
    ASSERT_EQ(trtp_manager_start(m.get()), 0);
    EXPECT_EQ(recv_datagram(rtp_fd, 2000), std::vector<uint8_t>{0});
    trtp_manager_stop(m.get());
    ASSERT_EQ(trtp_manager_prepare(m.get()), 0); // same local port again: no second opening datagram
    ASSERT_EQ(trtp_manager_start(m.get()), 0);
    trtp_manager_send_rtp(m.get(), "abc", 3, 160, tsk_false, tsk_true);
    const auto first = recv_datagram(rtp_fd, 2000);
    EXPECT_EQ(first.size(), 15u);
    close(rtp_fd);
    close(rtcp_fd);
}

TEST(RtpManager, SortsRtcpStunAndBadRtpAndFollowsThePeer) {
    kitbase_test::LogCapture log;
    sockaddr_in other{};
    const int fd2 = udp_socket(&other);
    ManagerWithPeer p;
    ASSERT_NO_FATAL_FAILURE(p.start());
    const int fd = p.fd;
    const uint16_t port = p.port;
    Received& got = p.got;
    auto& m = p.m;

    send_to_port(fd, port, {0x80, 200, 0, 1, 0, 0, 0, 0}); // RTCP by its second byte: no session here
    std::vector<uint8_t> stun(20, 0);
    stun[1] = 1;
    stun[4] = 0x21, stun[5] = 0x12, stun[6] = 0xA4, stun[7] = 0x42;
    send_to_port(fd, port, stun);                                       // STUN without ICE: dropped
    send_to_port(fd, port, {0x40, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1}); // version 1
    send_to_port(fd, port, {0x80, 0});                                  // too short
    send_to_port(fd, port, rtp_bytes(7));
    ASSERT_TRUE(wait_for([&] { return got.count() == 1; }));
    trtp_manager_rx_stats_t stats{};
    ASSERT_TRUE(wait_for([&] {
        trtp_manager_get_rx_stats(m.get(), &stats);
        return stats.malformed == 2;
    }));
    EXPECT_EQ(stats.rtp_packets, 1u);
    EXPECT_EQ(stats.rtcp_packets, 0u);
    bool warned = false;
    for (const auto& line : log.lines(TSK_DEBUG_LEVEL_WARN))
        warned |= line.find("No RTCP session") != std::string::npos;
    EXPECT_TRUE(warned);

    // The peer moves: the next packet we send goes to where its packets now come from.
    send_to_port(fd2, port, rtp_bytes(8));
    ASSERT_TRUE(wait_for([&] { return got.count() == 2; }));
    trtp_manager_send_rtp(m.get(), "moved", 5, 160, tsk_false, tsk_true);
    EXPECT_EQ(recv_datagram(fd2, 2000).size(), 17u);
    close(fd2);
}

// Every start of media sends one byte to open the NAT binding (ours does too): on either socket it is
// dropped without an error line, while a malformed RTP packet beside it is still rejected aloud.
TEST(RtpManager, OneByteOpeningDatagramsAreDroppedQuietlyAndBadRtpStillRejected) {
    kitbase_test::LogCapture log;
    ManagerWithPeer p(true);
    ASSERT_NO_FATAL_FAILURE(p.start());
    send_to_port(p.fd, p.port, {0});
    send_to_port(p.fd, p.port, {0x40, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1}); // version 1
    send_to_port(p.fd, p.port, rtp_bytes(7));
    send_to_port(p.rtcp_fd, p.port + 1, {0});
    send_to_port(p.rtcp_fd, p.port + 1, {0x80, 200, 0, 1, 0, 0, 0, 0}); // after it, on the same socket
    ASSERT_TRUE(wait_for([&] { return p.got.count() == 1; }));
    trtp_manager_rx_stats_t stats{};
    ASSERT_TRUE(wait_for([&] {
        trtp_manager_get_rx_stats(p.m.get(), &stats);
        return stats.rtcp_packets + stats.openings == 3;
    })) << "rtcp "
        << stats.rtcp_packets << ", openings " << stats.openings;
    EXPECT_EQ(stats.openings, 2u);
    EXPECT_EQ(stats.rtcp_packets, 1u);
    EXPECT_EQ(stats.malformed, 1u);
    EXPECT_TRUE(log.errorLogged("RTP packet === NOK")) << "the version 1 packet";
    for (const auto& line : log.lines(TSK_DEBUG_LEVEL_ERROR))
        EXPECT_EQ(line.find("1 bytes"), std::string::npos) << line;
}

// ICE checks go on on the RTCP component after the media started (the peer may still be checking it):
// STUN there is the ICE context's, never parsed as RTCP.
TEST(RtpManager, StunOnTheRtcpSocketIsNotTakenForRtcp) {
    ManagerWithPeer p(true);
    ASSERT_NO_FATAL_FAILURE(p.start());
    std::vector<uint8_t> stun(20, 0);
    stun[1] = 1;
    stun[4] = 0x21, stun[5] = 0x12, stun[6] = 0xA4, stun[7] = 0x42;
    send_to_port(p.rtcp_fd, p.port + 1, stun);
    send_to_port(p.rtcp_fd, p.port + 1, {0x80, 200, 0, 1, 0, 0, 0, 0}); // after it, on the same socket
    trtp_manager_rx_stats_t stats{};
    ASSERT_TRUE(wait_for([&] {
        trtp_manager_get_rx_stats(p.m.get(), &stats);
        return stats.rtcp_packets >= 1;
    }));
    EXPECT_EQ(stats.rtcp_packets, 1u);
}

TEST(RtpManager, AFloodIsCappedAndTheStreamKeepsFlowing) {
    ManagerWithPeer p;
    ASSERT_NO_FATAL_FAILURE(p.start(100));
    const int fd = p.fd;
    const uint16_t port = p.port;
    Received& got = p.got;
    auto& m = p.m;
    // 1000 packets as fast as the receive thread takes them (in batches the socket buffer holds).
    trtp_manager_rx_stats_t stats{};
    uint64_t sent = 0;
    const auto start = std::chrono::steady_clock::now();
    for (uint16_t batch = 0; batch < 25; ++batch) {
        for (uint16_t i = 0; i < 40; ++i)
            send_to_port(fd, port, rtp_bytes((uint16_t)(batch * 40 + i), 0, 20));
        sent += 40;
        ASSERT_TRUE(wait_for([&] {
            trtp_manager_get_rx_stats(m.get(), &stats);
            return stats.rtp_packets + stats.rate_limited >= sent;
        }));
    }
    const auto seconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count() /
            1000 +
        1;
    EXPECT_LE(got.count(), (size_t)(100 * (seconds + 1)));
    EXPECT_GT(stats.rate_limited, 0u);
}

// The descriptor of this process bound to UDP port `port`, or -1.
int udp_fd_bound_to(uint16_t port) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(entry.path().filename().c_str());
        int type = 0;
        socklen_t len = sizeof(type);
        if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_DGRAM) continue;
        sockaddr_in addr{};
        len = sizeof(addr);
        if (getsockname(fd, (sockaddr*)&addr, &len) == 0 && addr.sin_family == AF_INET &&
            ntohs(addr.sin_port) == port)
            return fd;
    }
    return -1;
}

// Ways the system takes a socket away from under the transport.
struct SocketBreak {
    const char* name;
    void (*apply)(int fd);
};
const SocketBreak kSocketBreaks[] = {
    {"shut down", [](int fd) { shutdown(fd, SHUT_RDWR); }},
    {"closed", [](int fd) { close(fd); }},
};

TEST(RtpManager, RtpFlowsBothWaysOnTheSamePortAfterItsSocketBreaks) {
    for (const SocketBreak& broken : kSocketBreaks) {
        SCOPED_TRACE(broken.name);
        ManagerWithPeer p;
        ASSERT_NO_FATAL_FAILURE(p.start());
        send_to_port(p.fd, p.port, rtp_bytes(1));
        ASSERT_TRUE(wait_for([&] { return p.got.count() == 1; }));

        const int rtp_fd = udp_fd_bound_to(p.port);
        ASSERT_GE(rtp_fd, 0);
        broken.apply(rtp_fd);
        // Until the transport notices, our packets are lost and our sends fail: keep both going.
        bool heard_peer = false, peer_heard_us = false;
        uint16_t seq = 100;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!(heard_peer && peer_heard_us) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            send_to_port(p.fd, p.port, rtp_bytes(seq++));
            trtp_manager_send_rtp(p.m.get(), "back", 4, 160, tsk_false, tsk_true);
            sockaddr_in from{};
            const auto bytes = recv_datagram(p.fd, 10, &from);
            peer_heard_us |= bytes.size() == 16 && ntohs(from.sin_port) == p.port;
            std::lock_guard<std::mutex> g(p.got.mutex);
            heard_peer = p.got.seqs.size() > 1 && p.got.seqs.back() >= 100;
        }
        EXPECT_TRUE(heard_peer);
        EXPECT_TRUE(peer_heard_us);
        EXPECT_EQ(trtp_manager_get_public_port(p.m.get()), p.port);
        EXPECT_GE(udp_fd_bound_to(p.port), 0);
    }
}

TEST(RtpManager, RtcpContinuesOnTheNewSocketAfterItsSocketBreaks) {
    ManagerWithPeer p(true);
    ASSERT_NO_FATAL_FAILURE(p.start());
    const int rtcp_fd = p.rtcp_fd;
    auto& m = p.m;
    const uint16_t rtcp_port = trtp_manager_get_rtcp_public_port(m.get());
    const int old_fd = udp_fd_bound_to(rtcp_port);
    ASSERT_GE(old_fd, 0);
    ASSERT_EQ(trtp_rtcp_session_get_local_fd(trtp_manager_get_rtcp_session(m.get())), old_fd);
    shutdown(old_fd, SHUT_RDWR);

    // An empty receiver report from our peer's RTCP port; the picture-loss feedback we ask for must
    // come back from the manager's RTCP port.
    const std::vector<uint8_t> receiver_report = rtp_test::hex("80 c9 00 01 00 00 12 34");
    bool heard = false, answered = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!(heard && answered) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        send_to_port(rtcp_fd, rtcp_port, receiver_report);
        trtp_manager_rx_stats_t stats{};
        trtp_manager_get_rx_stats(m.get(), &stats);
        heard = stats.rtcp_packets > 0;
        trtp_manager_signal_frame_corrupted(m.get(), 0x1234);
        sockaddr_in from{};
        for (auto bytes = recv_datagram(rtcp_fd, 10, &from); !bytes.empty();
             bytes = recv_datagram(rtcp_fd, 0, &from)) {
            answered |= bytes.size() >= 2 && ntohs(from.sin_port) == rtcp_port && heard;
        }
    }
    EXPECT_TRUE(heard);
    EXPECT_TRUE(answered);
    const int new_fd = udp_fd_bound_to(rtcp_port);
    ASSERT_GE(new_fd, 0);
    EXPECT_EQ(trtp_rtcp_session_get_local_fd(trtp_manager_get_rtcp_session(m.get())), new_fd);
}

TEST(RtpManager, SrtpBetweenTwoManagersAndTamperedPacketsAreRejected) {
    uint8_t key_a[TRTP_SRTP_KEY_SALT_SIZE], key_b[TRTP_SRTP_KEY_SALT_SIZE];
    trtp_srtp_generate_key_salt(key_a);
    trtp_srtp_generate_key_salt(key_b);
    const auto suite = trtp_srtp_crypto_type_aes_cm_128_hmac_sha1_80;
    Obj<trtp_srtp_ctx_t> a_out(trtp_srtp_ctx_create(suite, key_a, tsk_true));
    Obj<trtp_srtp_ctx_t> b_in(trtp_srtp_ctx_create(suite, key_a, tsk_false));
    Received at_b;
    auto a = udp_manager(false), b = udp_manager(false);
    ASSERT_EQ(trtp_manager_prepare(a.get()), 0);
    ASSERT_EQ(trtp_manager_prepare(b.get()), 0);
    trtp_manager_set_srtp_ctx(a.get(), a_out.get(), nullptr);
    trtp_manager_set_srtp_ctx(b.get(), nullptr, b_in.get());
    trtp_manager_set_rtp_callback(b.get(), Received::cb, &at_b);
    trtp_manager_set_rtp_remote(a.get(), "127.0.0.1", trtp_manager_get_public_port(b.get()));
    trtp_manager_set_rtp_remote(b.get(), "127.0.0.1", trtp_manager_get_public_port(a.get()));
    ASSERT_EQ(trtp_manager_start(a.get()), 0);
    ASSERT_EQ(trtp_manager_start(b.get()), 0);
    EXPECT_EQ(trtp_manager_send_rtp(a.get(), "secret", 6, 160, tsk_false, tsk_true), 12 + 6 + 10);
    ASSERT_TRUE(wait_for([&] { return at_b.count() == 1; }));
    EXPECT_EQ(at_b.payloads[0], "secret");

    // Plain RTP (or anything without the right tag) is refused.
    sockaddr_in stranger{};
    const int fd = udp_socket(&stranger);
    send_to_port(fd, trtp_manager_get_public_port(b.get()), rtp_bytes(99));
    trtp_manager_rx_stats_t stats{};
    ASSERT_TRUE(wait_for([&] {
        trtp_manager_get_rx_stats(b.get(), &stats);
        return stats.srtp_rejected == 1;
    }));
    EXPECT_EQ(at_b.count(), 1u);
    close(fd);
}

// ICE on 127.0.0.1: two contexts nominate their pairs, then each manager takes its transport from the
// nominated socket and sends to the peer's candidate.
std::string candidates_of(tnet_ice_ctx_t* ctx) {
    std::string text;
    for (tsk_size_t i = 0; const tnet_ice_candidate_t* c = tnet_ice_ctx_get_local_candidate_at(ctx, i); ++i) {
        text += "a=candidate:";
        text += tnet_ice_candidate_tostring(const_cast<tnet_ice_candidate_t*>(c));
        text += "\r\n";
    }
    return text;
}

int ignore_ice_event(const tnet_ice_event_t*) {
    return 0;
}

TEST(RtpManager, TakesItsTransportFromTheNominatedIcePair) {
    Obj<tnet_ice_ctx_t> a(
        tnet_ice_ctx_create(tsk_false, tsk_false, tsk_true, tsk_false, ignore_ice_event, nullptr));
    Obj<tnet_ice_ctx_t> b(
        tnet_ice_ctx_create(tsk_false, tsk_false, tsk_true, tsk_false, ignore_ice_event, nullptr));
    for (tnet_ice_ctx_t* ctx : {a.get(), b.get()}) {
        tnet_ice_ctx_set_host_addresses(ctx, "127.0.0.1");
        tnet_ice_ctx_set_timers(ctx, 5, 20);
        ASSERT_EQ(tnet_ice_ctx_start(ctx), 0);
    }
    Received at_a, at_b;
    Obj<trtp_manager_t> ma(trtp_manager_create_2(a.get())), mb(trtp_manager_create_2(b.get()));
    ASSERT_EQ(trtp_manager_prepare(ma.get()), 0); // nothing bound yet: the transport comes at start
    EXPECT_STREQ(trtp_manager_get_public_ip(ma.get()), "127.0.0.1");
    EXPECT_EQ(trtp_manager_get_public_port(ma.get()), 0);
    ASSERT_EQ(trtp_manager_prepare(mb.get()), 0);
    ASSERT_EQ(tnet_ice_ctx_set_remote_candidates(b.get(), candidates_of(a.get()).c_str(),
                                                 tnet_ice_ctx_get_ufrag(a.get()),
                                                 tnet_ice_ctx_get_pwd(a.get()), tsk_false, tsk_false),
              0);
    ASSERT_EQ(tnet_ice_ctx_set_remote_candidates(a.get(), candidates_of(b.get()).c_str(),
                                                 tnet_ice_ctx_get_ufrag(b.get()),
                                                 tnet_ice_ctx_get_pwd(b.get()), tsk_true, tsk_false),
              0);
    ASSERT_TRUE(
        wait_for([&] { return tnet_ice_ctx_is_connected(a.get()) && tnet_ice_ctx_is_connected(b.get()); }));

    trtp_manager_set_rtp_callback(ma.get(), Received::cb, &at_a);
    trtp_manager_set_rtp_callback(mb.get(), Received::cb, &at_b);
    ASSERT_EQ(trtp_manager_start(ma.get()), 0);
    ASSERT_EQ(trtp_manager_start(mb.get()), 0);
    EXPECT_NE(trtp_manager_get_public_port(ma.get()), 0);
    ASSERT_TRUE(wait_for([&] {
        trtp_manager_send_rtp(ma.get(), "to-b", 4, 160, tsk_false, tsk_true);
        trtp_manager_send_rtp(mb.get(), "to-a", 4, 160, tsk_false, tsk_true);
        return at_a.count() >= 3 && at_b.count() >= 3;
    }));

    // Stopped to take a changed SDP and started again: the same nominated pair carries the media, the
    // context kept meanwhile by its owner.
    const tnet_port_t port = trtp_manager_get_public_port(ma.get());
    trtp_manager_stop(ma.get());
    EXPECT_TRUE(tnet_ice_ctx_is_active(a.get()));
    EXPECT_TRUE(tnet_ice_ctx_is_connected(a.get()));
    ASSERT_EQ(trtp_manager_prepare(ma.get()), 0);
    ASSERT_EQ(trtp_manager_start(ma.get()), 0);
    EXPECT_EQ(trtp_manager_get_public_port(ma.get()), port);
    const size_t before = at_b.count();
    ASSERT_TRUE(wait_for([&] {
        trtp_manager_send_rtp(ma.get(), "again", 5, 160, tsk_false, tsk_true);
        return at_b.count() >= before + 3;
    }));
    trtp_manager_stop(ma.get());
    trtp_manager_stop(mb.get());
    std::lock_guard<std::mutex> g(at_b.mutex); // after the stops: the receive threads take it
    EXPECT_EQ(at_b.payloads.back(), "again");
}

// Which threads handed the manager its RTP packets.
struct ReceivingThreads {
    std::mutex mutex;
    std::set<std::thread::id> threads;
    size_t packets = 0;
    size_t count() {
        std::lock_guard<std::mutex> g(mutex);
        return packets;
    }
    static int cb(const void* data, const trtp_rtp_packet_t*) {
        auto* self = (ReceivingThreads*)data;
        std::lock_guard<std::mutex> g(self->mutex);
        self->threads.insert(std::this_thread::get_id());
        ++self->packets;
        return 0;
    }
};

// An ICE connectivity check to the context's first candidate from fd; true when a success response comes
// back (the opening datagram and RTP on the way are skipped).
bool check_answered(int fd, tnet_ice_ctx_t* ctx) {
    const tnet_ice_candidate_t* first = tnet_ice_ctx_get_local_candidate_at(ctx, 0);
    tnet_stun_pkt_t req;
    req.type = TNET_STUN_BINDING_REQUEST;
    tnet_stun_transac_id_rand(req.transaction_id);
    tnet_stun_pkt_attr_add_string(&req, TNET_STUN_ATTR_USERNAME,
                                  std::string(tnet_ice_ctx_get_ufrag(ctx)) + ":peer");
    tnet_stun_pkt_attr_add_uint32(&req, TNET_STUN_ATTR_PRIORITY, 1);
    const std::string pwd = tnet_ice_ctx_get_pwd(ctx);
    std::vector<uint8_t> bytes;
    if (!first || tnet_stun_pkt_write(&req, &pwd, tsk_true, &bytes) != 0) return false;
    send_to_port(fd, first->port, bytes);
    for (std::vector<uint8_t> in; !(in = recv_datagram(fd, 5000)).empty();) {
        tnet_stun_pkt_t res;
        if (tnet_stun_is_stun(in.data(), in.size()) && tnet_stun_pkt_read(in.data(), in.size(), &res) == 0)
            return res.type == TNET_STUN_BINDING_SUCCESS &&
                   std::memcmp(res.transaction_id, req.transaction_id, sizeof(req.transaction_id)) == 0;
    }
    return false;
}

// A peer answers our ICE offer without ICE: no pair is ever nominated and the media go over the context's
// first candidate. While they run only the manager reads that socket (and hands the context its checks);
// once they stop the context reads it again.
TEST(RtpManager, WithoutANominatedPairTheFirstCandidateIsReadByTheManagerAlone) {
    Obj<tnet_ice_ctx_t> ice(
        tnet_ice_ctx_create(tsk_false, tsk_false, tsk_true, tsk_false, ignore_ice_event, nullptr));
    tnet_ice_ctx_set_host_addresses(ice.get(), "127.0.0.1");
    ASSERT_EQ(tnet_ice_ctx_start(ice.get()), 0);
    const tnet_ice_candidate_t* first = tnet_ice_ctx_get_local_candidate_at(ice.get(), 0);
    ASSERT_TRUE(first);
    sockaddr_in peer{};
    const int fd = udp_socket(&peer);
    ReceivingThreads got; // outlives the manager, whose thread calls into it
    Obj<trtp_manager_t> m(trtp_manager_create_2(ice.get()));
    ASSERT_EQ(trtp_manager_prepare(m.get()), 0);
    trtp_manager_set_rtp_callback(m.get(), ReceivingThreads::cb, &got);
    trtp_manager_set_rtp_remote(m.get(), "127.0.0.1", ntohs(peer.sin_port));
    ASSERT_EQ(trtp_manager_start(m.get()), 0);
    EXPECT_FALSE(tnet_ice_ctx_is_connected(ice.get()));

    // In small batches, so that each wakes whoever watches the socket.
    size_t sent = 0;
    for (uint16_t batch = 0; batch < 40; ++batch) {
        for (uint16_t i = 0; i < 5; ++i)
            send_to_port(fd, first->port, rtp_bytes((uint16_t)sent++, 0, 20));
        ASSERT_TRUE(wait_for([&] { return got.count() == sent; })) << got.count() << " of " << sent;
    }
    {
        std::lock_guard<std::mutex> g(got.mutex);
        EXPECT_EQ(got.threads.size(), 1u);
    }
    EXPECT_TRUE(check_answered(fd, ice.get()));

    trtp_manager_stop(m.get());
    EXPECT_TRUE(check_answered(fd, ice.get()));
    send_to_port(fd, first->port, rtp_bytes((uint16_t)sent, 0, 20));
    EXPECT_TRUE(check_answered(fd, ice.get())); // after the packet: it was read, and went nowhere
    EXPECT_EQ(got.count(), sent);
    close(fd);
}

// A TCP listener standing in for the media proxy: accepts one connection and reads what arrives.
class TcpListener {
public:
    TcpListener() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, (sockaddr*)&in, sizeof(in));
        listen(fd_, 4);
        socklen_t len = sizeof(in);
        getsockname(fd_, (sockaddr*)&in, &len);
        port_ = ntohs(in.sin_port);
    }
    ~TcpListener() {
        if (conn_ >= 0) close(conn_);
        close(fd_);
    }
    uint16_t port() const { return port_; }
    bool accept_one(int timeout_ms) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) != 1) return false;
        conn_ = accept(fd_, nullptr, nullptr);
        return conn_ >= 0;
    }
    // Reads exactly n bytes (or fewer on timeout).
    std::vector<uint8_t> read(size_t n, int timeout_ms = 5000) {
        std::vector<uint8_t> out;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (out.size() < n && std::chrono::steady_clock::now() < deadline) {
            pollfd p{conn_, POLLIN, 0};
            if (poll(&p, 1, 100) != 1) continue;
            uint8_t buf[4096];
            const ssize_t got = recv(conn_, buf, std::min(sizeof(buf), n - out.size()), 0);
            if (got <= 0) break;
            out.insert(out.end(), buf, buf + got);
        }
        return out;
    }
    void write(const std::vector<uint8_t>& bytes) { send(conn_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // The proxy drops the connection.
    void close_connection() {
        if (conn_ >= 0) close(conn_);
        conn_ = -1;
    }
    // Whether the connection was closed by the other end (within timeout_ms).
    bool sees_end(int timeout_ms = 5000) {
        pollfd p{conn_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) != 1) return false;
        uint8_t byte;
        return recv(conn_, &byte, 1, 0) == 0;
    }
    int connection() const { return conn_; }

private:
    int fd_ = -1;
    int conn_ = -1;
    uint16_t port_ = 0;
};

TEST(RtpManagerProxy, SetupMessageFramedSendsAndSplitFramesBack) {
    TcpListener proxy;
    Received got;
    Obj<trtp_manager_t> m(trtp_manager_create(tsk_false, "127.0.0.1", tsk_false));
    trtp_manager_set_port_range(m.get(), 20000, 60000);
    ASSERT_EQ(trtp_manager_prepare_2(m.get()), 0);
    EXPECT_TRUE(trtp_manager_is_stream(m.get()));
    trtp_manager_set_rtp_callback(m.get(), Received::cb, &got);
    trtp_manager_set_rtp_remote(m.get(), "127.0.0.1", proxy.port());
    std::thread accepter([&] { proxy.accept_one(10000); });
    const int sent = trtp_manager_start_2(m.get(), "a", "b", "c", tsk_true);
    accepter.join();
    ASSERT_EQ(sent, 108);
    const auto setup = proxy.read(108);
    ASSERT_EQ(setup.size(), 108u);
    EXPECT_EQ(setup[0], 0x68);
    EXPECT_EQ(std::string(setup.begin() + 4, setup.end()).substr(0, 5), "<?xml");

    std::vector<uint8_t> payload(160, 0x11);
    EXPECT_EQ(trtp_manager_send_rtp(m.get(), payload.data(), payload.size(), 160, tsk_false, tsk_true), 176);
    const auto framed = proxy.read(176);
    ASSERT_EQ(framed.size(), 176u);
    EXPECT_EQ(framed[0], 0x4E);
    EXPECT_EQ(framed[1], 0xAC);
    EXPECT_EQ(framed[2], 0x00);
    EXPECT_EQ(framed[3], 0xFA);
    EXPECT_EQ(framed[4], 0x80);

    // Two frames back, the first cut after one byte.
    std::vector<uint8_t> stream;
    for (uint16_t seq : {1, 2}) {
        const auto body = rtp_bytes(seq);
        std::vector<uint8_t> f(4);
        trtp_tcp_frame_header(f.data(), (uint16_t)body.size());
        f.insert(f.end(), body.begin(), body.end());
        stream.insert(stream.end(), f.begin(), f.end());
    }
    proxy.write({stream.begin(), stream.begin() + 1});
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // let the first byte arrive alone
    proxy.write({stream.begin() + 1, stream.end()});
    ASSERT_TRUE(wait_for([&] { return got.count() == 2; }));
    EXPECT_EQ(got.seqs, (std::vector<uint16_t>{1, 2}));
}

// Our descriptor of the connection to the listener on `port` (the one whose peer is that port).
int descriptor_connected_to(uint16_t port) {
    for (int fd = 3; fd < 1024; ++fd) {
        sockaddr_in peer{};
        socklen_t len = sizeof(peer);
        if (getpeername(fd, (sockaddr*)&peer, &len) == 0 && peer.sin_family == AF_INET &&
            ntohs(peer.sin_port) == port)
            return fd;
    }
    return -1;
}

struct TransportErrors {
    std::atomic<int> count{0};
    std::string reason;
    static void cb(const void* data, const char* reason) {
        auto* self = (TransportErrors*)data;
        self->reason = reason;
        self->count++;
    }
};

// When the proxy closes a call's connection the manager stops using that descriptor at once and says
// so; a socket that later gets the same number never receives the call's frames.
TEST(RtpManagerProxy, ClosedConnectionIsReportedAndNeverWrittenAgain) {
    TcpListener proxy;
    Obj<trtp_manager_t> m(trtp_manager_create(tsk_false, "127.0.0.1", tsk_false));
    trtp_manager_set_port_range(m.get(), 20000, 60000);
    ASSERT_EQ(trtp_manager_prepare_2(m.get()), 0);
    TransportErrors errors;
    trtp_manager_set_error_callback(m.get(), TransportErrors::cb, &errors);
    trtp_manager_set_rtp_remote(m.get(), "127.0.0.1", proxy.port());
    std::thread accepter([&] { proxy.accept_one(10000); });
    ASSERT_GT(trtp_manager_start_2(m.get(), "a", "b", "c", tsk_true), 0);
    accepter.join();
    const int ours = descriptor_connected_to(proxy.port());
    ASSERT_GE(ours, 0);
    std::vector<uint8_t> payload(160, 0x11);
    EXPECT_EQ(trtp_manager_send_rtp(m.get(), payload.data(), payload.size(), 160, tsk_false, tsk_true), 176);

    kitbase_test::LogCapture log;
    TcpListener other; // where the socket that takes the number over is connected
    proxy.close_connection();
    ASSERT_TRUE(wait_for([&] { return errors.count.load() == 1; }));
    EXPECT_EQ(errors.reason, "transport_error");
    // The transport closes the descriptor once the manager has let go of it; a new socket takes the
    // number.
    ASSERT_TRUE(wait_for([&] { return fcntl(ours, F_GETFD) == -1; }));
    std::vector<int> sockets;
    int reused = -1;
    while (sockets.size() < 64 && reused < 0) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockets.push_back(fd);
        if (fd == ours) reused = fd;
    }
    ASSERT_EQ(reused, ours) << "the number is free again";
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(other.port());
    std::thread other_accepter([&] { other.accept_one(10000); });
    ASSERT_EQ(connect(reused, (sockaddr*)&to, sizeof(to)), 0);
    other_accepter.join();

    EXPECT_EQ(trtp_manager_send_rtp(m.get(), payload.data(), payload.size(), 160, tsk_false, tsk_true), 0);
    const uint8_t mark = 0x5A;
    ASSERT_EQ(send(reused, &mark, 1, MSG_NOSIGNAL), 1);
    EXPECT_EQ(other.read(1), std::vector<uint8_t>{mark}) << "the first byte is our own, not a frame";
    EXPECT_EQ(errors.count.load(), 1);
    for (int fd : sockets)
        close(fd);
}

// Two clients without a media proxy point their TCP media at each other's media ports. A connection
// opened to ours is not a proxy's: it is closed at once, and the side that opened it hears of it (the
// call then moves its media back to UDP) instead of sending into a connection nobody relays.
TEST(RtpManagerProxy, AConnectionOpenedToOurMediaPortIsClosed) {
    kitbase_test::LogCapture log;
    Obj<trtp_manager_t> answerer(trtp_manager_create(tsk_false, "127.0.0.1", tsk_false));
    Obj<trtp_manager_t> caller(trtp_manager_create(tsk_false, "127.0.0.1", tsk_false));
    for (trtp_manager_t* m : {answerer.get(), caller.get()}) {
        trtp_manager_set_port_range(m, 20000, 60000);
        ASSERT_EQ(trtp_manager_prepare_2(m), 0);
    }
    trtp_manager_set_rtp_remote(answerer.get(), "127.0.0.1", 0);
    ASSERT_EQ(trtp_manager_start_2(answerer.get(), "a", "b", "c", tsk_true), 0);
    TransportErrors errors;
    trtp_manager_set_error_callback(caller.get(), TransportErrors::cb, &errors);
    trtp_manager_set_rtp_remote(caller.get(), "127.0.0.1", trtp_manager_get_public_port(answerer.get()));
    ASSERT_GT(trtp_manager_start_2(caller.get(), "a", "c", "b", tsk_true), 0) << "the connection is made";
    ASSERT_TRUE(wait_for([&] { return errors.count.load() == 1; })) << "and closed by the other side";
    EXPECT_EQ(errors.reason, "transport_error");
    std::vector<uint8_t> payload(160, 0x11);
    EXPECT_EQ(trtp_manager_send_rtp(caller.get(), payload.data(), payload.size(), 160, tsk_false, tsk_true),
              0);
}

TEST(RtpManagerProxy, UnreachableProxyMissingPartiesAndPortZero) {
    kitbase_test::LogCapture log;
    int closed_port;
    {
        TcpListener gone;
        closed_port = gone.port();
    }
    Obj<trtp_manager_t> m(trtp_manager_create(tsk_false, "127.0.0.1", tsk_false));
    trtp_manager_set_port_range(m.get(), 20000, 60000);
    trtp_manager_set_rtp_remote(m.get(), "127.0.0.1", (tnet_port_t)closed_port);
    EXPECT_EQ(trtp_manager_start_2(m.get(), "a", "b", "c", tsk_true), -3);
    // No proxy is an answer the call handles (back to UDP): said as a warning, not an error.
    const auto warnings = log.lines(TSK_DEBUG_LEVEL_WARN);
    EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [](const std::string& line) {
        return line.find("No media proxy took the connection") != std::string::npos;
    }));
    for (const std::string& line : log.lines(TSK_DEBUG_LEVEL_ERROR))
        ADD_FAILURE() << "error logged: " << line;
    EXPECT_FALSE(trtp_manager_is_started(m.get()));
    EXPECT_EQ(trtp_manager_send_rtp(m.get(), "x", 1, 160, tsk_false, tsk_true), 0);

    TcpListener proxy;
    trtp_manager_set_rtp_remote(m.get(), "127.0.0.1", proxy.port());
    std::thread accepter([&] { proxy.accept_one(10000); });
    EXPECT_EQ(trtp_manager_start_2(m.get(), "a", "b", nullptr, tsk_true), -1);
    accepter.join();
    EXPECT_TRUE(log.errorLogged("Cannot establish the setup message"));
    EXPECT_FALSE(trtp_manager_is_started(m.get()));
    EXPECT_TRUE(proxy.sees_end()) << "a failed set-up closes its connection";

    Obj<trtp_manager_t> zero(trtp_manager_create(tsk_false, "127.0.0.1", tsk_false));
    trtp_manager_set_rtp_remote(zero.get(), "127.0.0.1", 0);
    EXPECT_EQ(trtp_manager_start_2(zero.get(), "a", "b", "c", tsk_true), 0);
    EXPECT_TRUE(trtp_manager_is_started(zero.get()));
}

} // namespace
