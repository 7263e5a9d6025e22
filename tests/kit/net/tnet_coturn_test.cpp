// Against a real STUN server: coturn on loopback, started by the test.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unistd.h>

#include "kit/net/tnet_ice_ctx.h"
#include "kit/net/tnet_nat.h"
#include "kit/net/tnet_socket.h"
#include "kit/net/tnet_transport.h"
#include "kit/net/tnet_utils.h"
#include "tests/support/peers.h"

namespace {

// Each test gets its own server process and one UDP socket on a system-chosen port. The server's
// port comes from peer_->port(), and sock_->port is the value a binding should report back.
class CoturnTest : public ::testing::Test {
protected:
    // A fatal assertion here skips the test body, but gtest still runs TearDown, which is why
    // sock_ starts as nullptr.
    void SetUp() override {
        tnet_startup();
        std::string error;
        peer_ = zavrel::test::PeerProcess::start(zavrel::test::peers::coturn(), &error);
        ASSERT_NE(peer_, nullptr) << error;
        sock_ = tnet_socket_create("127.0.0.1", 0, tnet_socket_type_udp_ipv4);
        ASSERT_NE(sock_, nullptr);
    }
    // Releases the socket before tnet_cleanup undoes tnet_startup. The server process ends later,
    // when the fixture and its peer_ are destroyed.
    void TearDown() override {
        TSK_OBJECT_SAFE_FREE(sock_);
        tnet_cleanup();
    }

    // coturn answers on UDP a little after its TCP port opens: retry the first binding briefly.
    tnet_stun_binding_id_t bindWithRetry(tnet_nat_context_t* ctx, tnet_fd_t fd) {
        tnet_stun_binding_id_t id = TNET_STUN_INVALID_BINDING_ID;
        // Stops at the first valid id, or after ten tries returns the invalid id for the caller to
        // assert on. The loop has no sleep, so the spacing is only the time a failed binding
        // takes.
        for (int i = 0; i < 10 && id == TNET_STUN_INVALID_BINDING_ID; ++i) {
            id = tnet_nat_stun_binding(ctx, fd);
        }
        return id;
    }

    std::unique_ptr<zavrel::test::PeerProcess> peer_;
    tnet_socket_t* sock_ = nullptr;
};

} // namespace

TEST_F(CoturnTest, StunBindingReadsThePublicAddressAndPortBack) {
    tnet_nat_context_t* ctx = tnet_nat_context_create(tnet_socket_type_udp_ipv4, nullptr, nullptr);
    ASSERT_EQ(tnet_nat_set_server(ctx, "127.0.0.1", (tnet_port_t)peer_->port()), 0);
    // Must come before bindWithRetry, whose pace depends on these retransmission settings.
    ASSERT_EQ(tnet_nat_set_rto(ctx, 100, 3), 0);
    const tnet_stun_binding_id_t id = bindWithRetry(ctx, sock_->fd);
    ASSERT_NE(id, TNET_STUN_INVALID_BINDING_ID) << peer_->output();
    tnet_ip_t ip;
    tnet_port_t port = 0;
    ASSERT_EQ(tnet_nat_stun_get_reflexive_address(ctx, id, &ip, &port), 0);
    // On loopback there is no NAT: the server sees our own address and port.
    EXPECT_STREQ(ip, "127.0.0.1");
    // The request left through sock_->fd, so the mapped port has to be that socket's own port.
    EXPECT_EQ(port, sock_->port);

    // The same through a transport, as the RTP manager asks for it.
    tnet_transport_t* t =
        tnet_transport_create("127.0.0.1", 0, tnet_socket_type_udp_ipv4, "RTP/RTCP Manager");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(tnet_transport_set_natt_ctx(t, ctx), 0);
    tnet_port_t public_port = 0;
    // No descriptor is named, and the answer is compared with the master socket's port.
    ASSERT_EQ(tnet_transport_get_public_ip_n_port(t, TNET_INVALID_FD, &ip, &public_port), 0);
    EXPECT_EQ(public_port, tnet_transport_get_master(t)->port);
    TSK_OBJECT_SAFE_FREE(t);
    TSK_OBJECT_SAFE_FREE(ctx);
}

TEST_F(CoturnTest, IceGathersWithTheServerAndStillConnects) {
    // Warm the server up so gathering is not the first request it sees.
    tnet_nat_context_t* nat = tnet_nat_context_create(tnet_socket_type_udp_ipv4, nullptr, nullptr);
    tnet_nat_set_server(nat, "127.0.0.1", (tnet_port_t)peer_->port());
    tnet_nat_set_rto(nat, 100, 3);
    ASSERT_NE(bindWithRetry(nat, sock_->fd), TNET_STUN_INVALID_BINDING_ID) << peer_->output();
    TSK_OBJECT_SAFE_FREE(nat);

    // With RTCP on, each context has two components, hence the two host candidates expected below.
    // No callback is given, so the test polls for the connection.
    tnet_ice_ctx_t* a = tnet_ice_ctx_create(tsk_false, tsk_false, tsk_true, tsk_false, nullptr, nullptr);
    tnet_ice_ctx_t* b = tnet_ice_ctx_create(tsk_false, tsk_false, tsk_true, tsk_false, nullptr, nullptr);
    for (auto* ctx : {a, b}) {
        tnet_ice_ctx_set_host_addresses(ctx, "127.0.0.1");
        tnet_ice_ctx_set_timers(ctx, 5, 20);
        ASSERT_EQ(
            tnet_ice_ctx_set_stun(ctx, "127.0.0.1", (tnet_port_t)peer_->port(), "zavrel", nullptr, nullptr),
            0);
        ASSERT_EQ(tnet_ice_ctx_start(ctx), 0);
    }
    // Without a NAT the reflexive address equals the host one and is left out as redundant.
    EXPECT_EQ(tnet_ice_ctx_count_local_candidates(a), 2u);
    // Builds the candidate list without the "a=candidate:" prefix, ending when the index runs past
    // the last one and the getter returns null.
    auto text = [](tnet_ice_ctx_t* ctx) {
        std::string t;
        for (tsk_size_t i = 0; const tnet_ice_candidate_t* c = tnet_ice_ctx_get_local_candidate_at(ctx, i);
             ++i) {
            t += std::string(tnet_ice_candidate_tostring(const_cast<tnet_ice_candidate_t*>(c))) + "\r\n";
        }
        return t;
    };
    // The fifth argument sets the role: b is told it does not control and a that it does, so
    // exactly one side nominates.
    ASSERT_EQ(tnet_ice_ctx_set_remote_candidates(b, text(a).c_str(), tnet_ice_ctx_get_ufrag(a),
                                                 tnet_ice_ctx_get_pwd(a), tsk_false, tsk_false),
              0);
    ASSERT_EQ(tnet_ice_ctx_set_remote_candidates(a, text(b).c_str(), tnet_ice_ctx_get_ufrag(b),
                                                 tnet_ice_ctx_get_pwd(b), tsk_true, tsk_false),
              0);
    // Waits at most 500 times 10 ms, five seconds. A timeout only ends the loop; the two
    // expectations after it report the failure.
    for (int i = 0; i < 500 && !(tnet_ice_ctx_is_connected(a) && tnet_ice_ctx_is_connected(b)); ++i) {
        usleep(10000);
    }
    EXPECT_TRUE(tnet_ice_ctx_is_connected(a));
    EXPECT_TRUE(tnet_ice_ctx_is_connected(b));
    tnet_ice_ctx_stop(a);
    tnet_ice_ctx_stop(b);
    TSK_OBJECT_SAFE_FREE(a);
    TSK_OBJECT_SAFE_FREE(b);
}
