// An audio session behind a NAT: the public address and port that a real STUN server (coturn, on
// loopback, behind the test's loopback NAT) reports for its RTP socket are what its SDP announces, and a
// far end that knows only that address exchanges RTP with it through the NAT.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "kit/dav/tdav_session_av.h"
#include "kit/net/tnet_nat.h"
#include "kit/net/tnet_socket.h"
#include "kit/rtp/trtp_manager.h"
#include "kit/rtp/trtp_rtp_packet.h"
#include "tests/kit/dav/dav_test_util.h"
#include "tests/kit/net/loopback_nat.h"
#include "tests/support/peer_process.h"
#include "tests/support/peers.h"

using namespace dav_test;

namespace {

uint64_t rtp_in(Side& side) {
    trtp_manager_rx_stats_t stats{};
    trtp_manager_get_rx_stats(TDAV_SESSION_AV(side.audio())->rtp_manager, &stats);
    return stats.rtp_packets;
}

// coturn answers on UDP a little after its TCP port opens: one binding through the NAT, retried.
bool warm_up(tnet_nat_context_t* nat) {
    tnet_socket_t* socket = tnet_socket_create("127.0.0.1", 0, tnet_socket_type_udp_ipv4);
    tnet_stun_binding_id_t id = TNET_STUN_INVALID_BINDING_ID;
    for (int i = 0; i < 10 && id == TNET_STUN_INVALID_BINDING_ID; ++i)
        id = tnet_nat_stun_binding(nat, socket->fd);
    tsk_object_unref(socket);
    return id != TNET_STUN_INVALID_BINDING_ID;
}

// One 20 ms mu-law packet of silence.
std::vector<uint8_t> pcmu_packet(uint16_t seq) {
    trtp_rtp_packet_t* packet = trtp_rtp_packet_create(0x5eed, seq, seq * 160u, 0, tsk_false);
    const std::vector<uint8_t> silence(160, 0xFF);
    trtp_rtp_packet_set_payload(packet, silence.data(), silence.size());
    std::vector<uint8_t> out(trtp_rtp_packet_guess_serialbuff_size(packet));
    out.resize(trtp_rtp_packet_serialize_to(packet, out.data(), out.size()));
    tsk_object_unref(packet);
    return out;
}

} // namespace

TEST(AudioSessionBehindNat, AnnouncesTheStunMappedAddressAndExchangesRtpThroughIt) {
    std::string error;
    auto coturn = zavrel::test::PeerProcess::start(zavrel::test::peers::coturn(), &error);
    ASSERT_NE(coturn, nullptr) << error;
    net_test::LoopbackNat nat((uint16_t)coturn->port());
    tnet_nat_context_t* ctx = tnet_nat_context_create(tnet_socket_type_udp_ipv4, nullptr, nullptr);
    ASSERT_EQ(tnet_nat_set_server(ctx, "127.0.0.1", nat.inside_port()), 0);
    tnet_nat_set_rto(ctx, 100, 3);
    ASSERT_TRUE(warm_up(ctx)) << coturn->output();

    Side a(true, tone(440, 3));
    ASSERT_EQ(tmedia_session_mgr_set_natt_ctx(a.mgr(), ctx, nullptr), 0);
    tsk_object_unref(ctx); // the manager keeps it
    const std::string offer = a.lo();

    // m= carries the public port, and a media-level c= the public address, of a's RTP socket.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(offer, m,
                                  std::regex("m=audio ([0-9]+) [^\r]*\r\n(?:[^m][^\r]*\r\n)*?c=IN IP4 "
                                             "([0-9.]+)")))
        << offer;
    const uint16_t announced_port = (uint16_t)std::stoi(m[1]);
    EXPECT_EQ(m[2], net_test::LoopbackNat::kPublicIp);
    const uint16_t local_port = nat.inside_port_of(announced_port);
    ASSERT_NE(local_port, 0) << "the announced port is no mapping of the NAT";
    EXPECT_NE(local_port, announced_port);
    EXPECT_EQ(local_port % 2, 0); // the RTP socket, not the RTCP one
    trtp_manager_t* manager = TDAV_SESSION_AV(a.audio())->rtp_manager;
    EXPECT_STREQ(trtp_manager_get_public_ip(manager), net_test::LoopbackNat::kPublicIp);
    EXPECT_EQ(trtp_manager_get_public_port(manager), announced_port);
    EXPECT_EQ(nat.inside_port_of(trtp_manager_get_rtcp_public_port(manager)), local_port + 1);

    // A far end that only knows the announced address: its packets reach a through the NAT, and a answers
    // where they come from, so its audio leaves the NAT from the announced port.
    const int far = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in far_addr{};
    far_addr.sin_family = AF_INET;
    far_addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(far, (sockaddr*)&far_addr, sizeof(far_addr)), 0);
    socklen_t len = sizeof(far_addr);
    getsockname(far, (sockaddr*)&far_addr, &len);
    const std::string answer =
        "v=0\r\no=far 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio " +
        std::to_string(ntohs(far_addr.sin_port)) + " RTP/AVP 0\r\n";
    ASSERT_TRUE(applyRemote(a, answer, tmedia_ro_type_answer));
    ASSERT_EQ(tmedia_session_mgr_start(a.mgr()), 0);
    sockaddr_in announced{};
    announced.sin_family = AF_INET;
    inet_pton(AF_INET, net_test::LoopbackNat::kPublicIp, &announced.sin_addr);
    announced.sin_port = htons(announced_port);
    size_t from_announced = 0;
    for (uint16_t seq = 0; seq < 250 && (rtp_in(a) < 10 || from_announced < 10); ++seq) {
        const auto packet = pcmu_packet(seq);
        sendto(far, packet.data(), packet.size(), 0, (sockaddr*)&announced, sizeof(announced));
        pollfd p{far, POLLIN, 0};
        while (poll(&p, 1, 20) == 1) {
            uint8_t bytes[2048];
            sockaddr_in from{};
            socklen_t from_len = sizeof(from);
            const ssize_t n = recvfrom(far, bytes, sizeof(bytes), 0, (sockaddr*)&from, &from_len);
            if (n > 12 && from.sin_addr.s_addr == announced.sin_addr.s_addr &&
                from.sin_port == announced.sin_port)
                ++from_announced;
        }
    }
    EXPECT_GE(rtp_in(a), 10u);
    EXPECT_GE(from_announced, 10u);
    tmedia_session_mgr_stop(a.mgr());
    close(far);
}
