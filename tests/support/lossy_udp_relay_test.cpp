#include "tests/fixtures/lossy_udp_relay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <vector>

#include "tests/support/loopback_socket.h"
#include "tests/support/wait_until.h"

using namespace zavrel::test;
using Clock = std::chrono::steady_clock;

namespace {

void sendTo(int fd, int port, const std::vector<uint8_t>& bytes) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// An RTP packet (payload type 96) or an RTCP receiver report carrying a 16-bit number.
std::vector<uint8_t> packet(bool rtcp, uint16_t number) {
    std::vector<uint8_t> p(60, 0);
    p[0] = 0x80;
    p[1] = rtcp ? 201 : 96;
    p[2] = uint8_t(number >> 8);
    p[3] = uint8_t(number);
    return p;
}

} // namespace

// What goes from A to B loses about the share of RTP asked for and no RTCP, arrives no sooner than the
// shortest delay and partly out of order, and appears to come from the relay's port of A (the address
// B's SDP names); B's packets reach A the same way.
TEST(LossyUdpRelay, DropsOnlyRtpAtTheRateAskedAndDelaysAndReordersTheRest) {
    LossyUdpRelay relay({0.03, 10, 70, 7});
    ASSERT_TRUE(relay.ready());
    const int a = bindLoopback(SOCK_DGRAM), b = bindLoopback(SOCK_DGRAM);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // Each end shows itself first on both ports (nothing is relayed while the far end is unknown).
    sendTo(b, relay.portOfA(), packet(false, 0));
    sendTo(b, relay.portOfA() + 1, packet(true, 0));
    processEventsFor(50);
    EXPECT_EQ(relay.relayed() + relay.dropped(), 0u);
    sendTo(a, relay.portOfB(), packet(false, 0));
    sendTo(a, relay.portOfB() + 1, packet(true, 0));
    int shown = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            char byte[64];
            shown += recv(b, byte, sizeof byte, MSG_DONTWAIT) > 0;
            return shown == 2;
        },
        5000));

    constexpr int kRtp = 2000, kRtcp = 100;
    std::map<int, Clock::time_point> sent;
    std::vector<int> rtpOrder;
    int rtcpSeen = 0, early = 0, wrongSource = 0;
    auto drain = [&] {
        uint8_t in[128];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n;
        while ((n = recvfrom(b, in, sizeof in, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len)) > 0) {
            const int number = (in[2] << 8) | in[3];
            const bool rtcp = in[1] == 201;
            if (ntohs(from.sin_port) != relay.portOfA() + (rtcp ? 1 : 0)) ++wrongSource;
            if (Clock::now() - sent[rtcp ? -number : number] < std::chrono::milliseconds(10)) ++early;
            if (rtcp)
                ++rtcpSeen;
            else
                rtpOrder.push_back(number);
            len = sizeof from;
        }
    };
    const uint64_t before = relay.relayed();
    for (int i = 1; i <= kRtp; ++i) {
        sent[i] = Clock::now();
        sendTo(a, relay.portOfB(), packet(false, uint16_t(i)));
        if (i % 20 == 0) {
            sent[-(i / 20)] = Clock::now();
            sendTo(a, relay.portOfB() + 1, packet(true, uint16_t(i / 20)));
        }
        if (i % 10 == 0) processEventsFor(1); // paces the sender; B's socket buffer stays small
        drain();
    }
    ASSERT_TRUE(waitUntil(
        [&] {
            drain();
            return int(rtpOrder.size()) + rtcpSeen == int(relay.relayed() - before) &&
                   relay.relayed() - before + relay.dropped() == uint64_t(kRtp + kRtcp);
        },
        10000))
        << rtpOrder.size() << " " << rtcpSeen << " " << relay.relayed() << " " << relay.dropped();
    EXPECT_EQ(rtcpSeen, kRtcp);
    EXPECT_EQ(rtpOrder.size() + relay.dropped(), size_t(kRtp));
    EXPECT_GE(relay.dropped(), size_t(kRtp * 0.01));
    EXPECT_LE(relay.dropped(), size_t(kRtp * 0.06));
    EXPECT_EQ(early, 0);
    EXPECT_EQ(wrongSource, 0);
    int outOfOrder = 0;
    for (size_t i = 1; i < rtpOrder.size(); ++i)
        outOfOrder += rtpOrder[i] < rtpOrder[i - 1];
    EXPECT_GT(outOfOrder, 0);

    // A key-frame request after a receiver report in one compound packet is counted, and relayed.
    std::vector<uint8_t> compound = {0x80, 201, 0, 1, 0, 0, 0, 1};              // empty RR
    const std::vector<uint8_t> pli = {0x81, 206, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2}; // PLI
    compound.insert(compound.end(), pli.begin(), pli.end());
    EXPECT_EQ(relay.keyFrameRequestsFromA(), 0u);
    sendTo(a, relay.portOfB() + 1, compound);
    EXPECT_TRUE(waitUntil([&] { return relay.keyFrameRequestsFromA() == 1; }, 5000));
    EXPECT_EQ(relay.keyFrameRequestsFromB(), 0u);

    // The other way.
    sendTo(b, relay.portOfA() + 1, packet(true, 1));
    EXPECT_TRUE(waitUntil(
        [&] {
            char byte[64];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            return recvfrom(a, byte, sizeof byte, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len) >
                       0 &&
                   ntohs(from.sin_port) == relay.portOfB() + 1;
        },
        5000));
    close(a);
    close(b);
}
