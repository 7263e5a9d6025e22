/*
 * Tests a STUN message codec, then a NAT client that uses it over loopback UDP. The codec tests
 * need no network: they parse a published sample, write a message and read it back, and damage
 * valid bytes to see them refused. The fixture tests share one UDP socket, whose mapped address is
 * learned by sending binding requests to a fake server or to a socket that never answers. There a
 * context gets its server address and retransmission timing before a binding is asked for, and the
 * result is compared with the port the system gave the socket.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kit/net/tnet_nat.h"
#include "kit/net/tnet_socket.h"
#include "kit/net/tnet_stun.h"
#include "kit/net/tnet_transport.h"
#include "kit/net/tnet_utils.h"
#include "tests/kit/net/fake_stun_server.h"

namespace {

// Turns hex text into bytes, skipping any other character between pairs. The two digits of a byte
// must be adjacent and their total even, because each step consumes two characters at once: "00
// 01" gives {0x00, 0x01}.
std::vector<uint8_t> hex(const char* text) {
    std::vector<uint8_t> out;
    for (const char* p = text; *p;) {
        if (!isxdigit((unsigned char)p[0])) {
            ++p;
            continue;
        }
        out.push_back((uint8_t)strtoul(std::string(p, 2).c_str(), nullptr, 16));
        p += 2;
    }
    return out;
}

// RFC 5769 section 2.1: a request with SOFTWARE, PRIORITY, ICE-CONTROLLED, USERNAME, MESSAGE-INTEGRITY and
// FINGERPRINT, signed with the short-term password below.
const char* kRfc5769Request =
    "000100582112a442b7e7a701bc34d686fa87dfae802200105354554e207465737420636c69656e74"
    "002400046e0001ff80290008932ff9b151263b36000600096576746a3a6836765920202000080014"
    "9aeaa70cbfd8cb56781ef2b5b2d3f249c1b571a280280004e57a3bcf";
// A short-term password serves directly as the HMAC key, so it is passed to the integrity check as
// it stands, unlike the derived long-term key used in the next test.
const char* kRfc5769Password = "VOgYmcXo6WrTqBz/QlBxDz";

} // namespace

TEST(Stun, ReadsTheRfc5769SampleRequest) {
    const auto bytes = hex(kRfc5769Request);
    ASSERT_TRUE(tnet_stun_is_stun(bytes.data(), bytes.size()));
    tnet_stun_pkt_t pkt;
    ASSERT_EQ(tnet_stun_pkt_read(bytes.data(), bytes.size(), &pkt), 0);
    EXPECT_EQ(pkt.type, TNET_STUN_BINDING_REQUEST);
    // The value is 9 bytes long but fills 12 on the wire, padded here with 0x20. The reader has to
    // cut at the attribute's length, or three spaces would trail the name.
    EXPECT_EQ(tnet_stun_pkt_get_string(&pkt, TNET_STUN_ATTR_USERNAME), "evtj:h6vY");
    EXPECT_EQ(tnet_stun_pkt_get_string(&pkt, TNET_STUN_ATTR_SOFTWARE), "STUN test client");
    uint32_t prio = 0;
    ASSERT_EQ(tnet_stun_pkt_get_uint32(&pkt, TNET_STUN_ATTR_PRIORITY, &prio), 0);
    EXPECT_EQ(prio, 0x6e0001ffu);
    uint64_t tb = 0;
    ASSERT_EQ(tnet_stun_pkt_get_uint64(&pkt, TNET_STUN_ATTR_ICE_CONTROLLED, &tb), 0);
    EXPECT_EQ(tb, 0x932ff9b151263b36ull);
    // The check takes the raw bytes, not the parsed packet, since the HMAC covers the message as
    // it was sent.
    EXPECT_EQ(tnet_stun_pkt_check_integrity(bytes.data(), bytes.size(), kRfc5769Password), 0);
    EXPECT_EQ(tnet_stun_pkt_check_integrity(bytes.data(), bytes.size(), "wrong"), TNET_ERROR_AUTH);
}

TEST(Stun, WrittenMessagesReadBackAndVerify) {
    tnet_stun_pkt_t pkt;
    pkt.type = TNET_STUN_BINDING_SUCCESS;
    tnet_stun_transac_id_rand(pkt.transaction_id);
    tnet_sockaddr_t v4, v6;
    ASSERT_EQ(tnet_sockaddr_init("192.0.2.1", 32853, tnet_socket_type_udp_ipv4, &v4), 0);
    ASSERT_EQ(
        tnet_sockaddr_init("2001:db8:1234:5678:11:2233:4455:6677", 32853, tnet_socket_type_udp_ipv6, &v6), 0);
    // The two attributes cover both address families and both encodings: the XOR form masks port
    // and address with the magic cookie, the plain one stores them as they are.
    ASSERT_EQ(tnet_stun_pkt_attr_add_address(&pkt, TNET_STUN_ATTR_XOR_MAPPED_ADDRESS, (sockaddr*)&v4), 0);
    ASSERT_EQ(tnet_stun_pkt_attr_add_address(&pkt, TNET_STUN_ATTR_MAPPED_ADDRESS, (sockaddr*)&v6), 0);
    tnet_stun_pkt_attr_add_string(&pkt, TNET_STUN_ATTR_SOFTWARE, "odd"); // needs padding
    // The long-term key is the MD5 of "user:realm:pass", hence 16 raw bytes. It may contain zero
    // bytes, so it must travel as a std::string with its size and not as a C string.
    const std::string key = tnet_stun_long_term_key("user", "realm", "pass");
    EXPECT_EQ(key.size(), 16u);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(tnet_stun_pkt_write(&pkt, &key, tsk_true, &bytes), 0);
    EXPECT_EQ(bytes.size() % 4, 0u);

    tnet_stun_pkt_t back;
    ASSERT_EQ(tnet_stun_pkt_read(bytes.data(), bytes.size(), &back), 0);
    EXPECT_EQ(memcmp(back.transaction_id, pkt.transaction_id, sizeof(pkt.transaction_id)), 0);
    tnet_sockaddr_t a4, a6;
    ASSERT_EQ(tnet_stun_pkt_get_address(&back, TNET_STUN_ATTR_XOR_MAPPED_ADDRESS, &a4), 0);
    ASSERT_EQ(tnet_stun_pkt_get_address(&back, TNET_STUN_ATTR_MAPPED_ADDRESS, &a6), 0);
    EXPECT_TRUE(tnet_sockaddr_equals((sockaddr*)&a4, (sockaddr*)&v4));
    EXPECT_TRUE(tnet_sockaddr_equals((sockaddr*)&a6, (sockaddr*)&v6));
    EXPECT_EQ(tnet_stun_pkt_get_string(&back, TNET_STUN_ATTR_SOFTWARE), "odd");
    EXPECT_EQ(tnet_stun_pkt_check_integrity(bytes.data(), bytes.size(), key), 0);
    EXPECT_EQ(tnet_stun_pkt_check_integrity(bytes.data(), bytes.size(), "other key"), TNET_ERROR_AUTH);

    // Any flipped bit in the body breaks the FINGERPRINT.
    for (size_t i = TNET_STUN_HEADER_SIZE; i < bytes.size() - 8; i += 7) {
        auto bad = bytes;
        bad[i] ^= 0x01;
        tnet_stun_pkt_t p;
        EXPECT_EQ(tnet_stun_pkt_read(bad.data(), bad.size(), &p), TNET_ERROR_MALFORMED) << "byte " << i;
    }
}

TEST(Stun, MalformedBytesAreRefused) {
    // The base message has neither integrity nor fingerprint, so no checksum can reject the edits
    // below before the structure is looked at. Its 9-byte name pads to 12, giving a body of 4 + 12
    // = 16 bytes and a total of 36.
    tnet_stun_pkt_t good;
    good.type = TNET_STUN_BINDING_REQUEST;
    tnet_stun_pkt_attr_add_string(&good, TNET_STUN_ATTR_USERNAME, "abcd:efgh");
    std::vector<uint8_t> base;
    ASSERT_EQ(tnet_stun_pkt_write(&good, nullptr, tsk_false, &base), 0);

    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> mutate;
    };
    // Offsets follow the STUN header: byte 0 starts the type, byte 3 is the low byte of the body
    // length, and bytes 4 to 7 hold the cookie. Adding 1 to the length gives 17, which is not
    // aligned; adding 4 gives 20 while only 16 bytes follow. Byte 23 is the low byte of the first
    // attribute's length, so 0xF0 claims 240 bytes.
    const Case cases[] = {
        {"empty", [](auto& b) { b.clear(); }},
        {"short header", [](auto& b) { b.resize(19); }},
        {"first bits set", [](auto& b) { b[0] |= 0x80; }},
        {"no cookie", [](auto& b) { b[5] ^= 0xFF; }},
        {"length not a multiple of 4", [](auto& b) { b[3] += 1; }},
        {"length beyond the bytes", [](auto& b) { b[3] += 4; }},
        {"truncated body", [](auto& b) { b.resize(b.size() - 4); }},
        {"attribute overruns", [](auto& b) { b[TNET_STUN_HEADER_SIZE + 3] = 0xF0; }},
        {"bad integrity length",
         [](auto& b) {
             // MESSAGE-INTEGRITY carries a 20-byte HMAC-SHA1, but this one declares 4. The header
             // length grows by the same 8 bytes, so the message stays consistent apart from that
             // size.
             const uint8_t mi[] = {0x00, 0x08, 0x00, 0x04, 1, 2, 3, 4};
             b.insert(b.end(), mi, mi + sizeof(mi));
             b[3] += sizeof(mi);
         }},
        {"attribute after fingerprint",
         [](auto& b) {
             const uint8_t fp[] = {0x80, 0x28, 0x00, 0x04, 0, 0, 0, 0, 0x80, 0x22, 0x00, 0x00};
             b.insert(b.end(), fp, fp + sizeof(fp));
             b[3] += sizeof(fp);
         }},
    };
    for (const auto& c : cases) {
        // Each case edits its own copy, so mutations don't add up and base is still intact for the
        // check after the loop.
        auto bytes = base;
        c.mutate(bytes);
        tnet_stun_pkt_t pkt;
        EXPECT_NE(tnet_stun_pkt_read(bytes.data(), bytes.size(), &pkt), 0) << c.name;
    }
    tnet_stun_pkt_t pkt;
    EXPECT_EQ(tnet_stun_pkt_read(nullptr, 20, &pkt), TNET_ERROR_MALFORMED);
    EXPECT_EQ(tnet_stun_pkt_read(base.data(), base.size(), &pkt), 0) << "the unmutated message is fine";

    // Attributes with wrong sizes are refused by their readers, not trusted.
    tnet_stun_pkt_t odd;
    // These attributes go straight into a packet without being written or parsed, so only the
    // typed getters can notice the bad sizes. The explicit lengths are needed because the literals
    // contain zero bytes.
    tnet_stun_pkt_attr_add(&odd, TNET_STUN_ATTR_XOR_MAPPED_ADDRESS, "\x00\x01\x00", 3);
    tnet_stun_pkt_attr_add(&odd, TNET_STUN_ATTR_PRIORITY, "\x01", 1);
    // The third byte is the class and the fourth the number within it: 9 and 0x63 = 99 would make
    // code 999, while STUN error classes run from 3 to 6.
    tnet_stun_pkt_attr_add(&odd, TNET_STUN_ATTR_ERROR_CODE, "\x00\x00\x09\x63", 4);
    tnet_sockaddr_t addr;
    uint32_t v;
    EXPECT_EQ(tnet_stun_pkt_get_address(&odd, TNET_STUN_ATTR_XOR_MAPPED_ADDRESS, &addr),
              TNET_ERROR_MALFORMED);
    EXPECT_EQ(tnet_stun_pkt_get_uint32(&odd, TNET_STUN_ATTR_PRIORITY, &v), TNET_ERROR_MALFORMED);
    EXPECT_EQ(tnet_stun_pkt_get_error_code(&odd), -1) << "class 9 is not an error class";
}

class NatContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Port 0 lets the system choose a free port, so the tests take the actual number from
        // sock_->port.
        sock_ = tnet_socket_create("127.0.0.1", 0, tnet_socket_type_udp_ipv4);
        ASSERT_NE(sock_, nullptr);
    }
    void TearDown() override { TSK_OBJECT_SAFE_FREE(sock_); }
    tnet_socket_t* sock_ = nullptr;
};

TEST_F(NatContextTest, BindingReadsTheMappedAddressBack) {
    kitnet_test::FakeStunServer server({"127.0.0.9", 1000, 1, "", "", "", ""});
    ASSERT_NE(server.port(), 0);
    tnet_nat_context_t* ctx = tnet_nat_context_create(tnet_socket_type_udp_ipv4, nullptr, nullptr);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(tnet_nat_set_server(ctx, "127.0.0.1", server.port()), 0);
    ASSERT_EQ(tnet_nat_set_rto(ctx, 200, 4), 0); // the answer to the retransmission has 400 ms
    // The first request is lost: the retransmission gets the answer.
    const tnet_stun_binding_id_t id = tnet_nat_stun_binding(ctx, sock_->fd);
    ASSERT_NE(id, TNET_STUN_INVALID_BINDING_ID);
    // One request dropped and one answered: a higher count would mean a needless retransmission.
    EXPECT_EQ(server.requests(), 2);
    tnet_ip_t ip;
    tnet_port_t port = 0;
    ASSERT_EQ(tnet_nat_stun_get_reflexive_address(ctx, id, &ip, &port), 0);
    EXPECT_STREQ(ip, "127.0.0.9");
    EXPECT_EQ(port, sock_->port + 1000);
    EXPECT_EQ(tnet_nat_stun_unbind(ctx, id), 0);
    // Unbinding drops the stored result, so the id can't be used for a lookup any more.
    EXPECT_NE(tnet_nat_stun_get_reflexive_address(ctx, id, &ip, &port), 0);
    TSK_OBJECT_SAFE_FREE(ctx);
}

TEST_F(NatContextTest, LongTermCredentialAnswersTheChallenge) {
    // With a realm and nonce set, the server wants signed requests. The client learns both from
    // the error answer to its first request and then repeats it, signed with a key made from name,
    // realm and password.
    kitnet_test::FakeStunServer server({"", 0, 0, "zavrel.test", "n0nce", "secret", "alice"});
    struct Case {
        const char* password;
        bool ok;
    };
    // Each password gets a fresh context, so nothing learned in the successful run can help the
    // wrong one. The address is checked only on success, as a failed call has no result to
    // compare.
    for (const Case c : {Case{"secret", true}, Case{"wrong", false}}) {
        tnet_nat_context_t* ctx = tnet_nat_context_create(tnet_socket_type_udp_ipv4, "alice", c.password);
        tnet_nat_set_server(ctx, "127.0.0.1", server.port());
        tnet_nat_set_rto(ctx, 500, 4); // answers come at once; the time is room for a slow machine
        tnet_ip_t ip;
        tnet_port_t port = 0;
        const int ret = tnet_nat_stun_get_public_address(ctx, sock_->fd, &ip, &port);
        EXPECT_EQ(ret == 0, c.ok) << c.password;
        if (c.ok) {
            EXPECT_STREQ(ip, "127.0.0.1");
            EXPECT_EQ(port, sock_->port);
        }
        TSK_OBJECT_SAFE_FREE(ctx);
    }
}

TEST_F(NatContextTest, SilentServerTimesOut) {
    // This socket is bound but never read. Holding the port open means requests are accepted and
    // go unanswered, so the client has to run through its retransmissions; the small timing values
    // keep that short.
    tnet_socket_t* silent = tnet_socket_create("127.0.0.1", 0, tnet_socket_type_udp_ipv4);
    ASSERT_NE(silent, nullptr);
    tnet_nat_context_t* ctx = tnet_nat_context_create(tnet_socket_type_udp_ipv4, nullptr, nullptr);
    tnet_nat_set_server(ctx, "127.0.0.1", silent->port);
    tnet_nat_set_rto(ctx, 20, 3);
    EXPECT_EQ(tnet_nat_stun_binding(ctx, sock_->fd), TNET_STUN_INVALID_BINDING_ID);
    // Without a server at all the binding is refused at once.
    tnet_nat_context_t* empty = tnet_nat_context_create(tnet_socket_type_udp_ipv4, nullptr, nullptr);
    EXPECT_EQ(tnet_nat_stun_binding(empty, sock_->fd), TNET_STUN_INVALID_BINDING_ID);
    TSK_OBJECT_SAFE_FREE(empty);
    TSK_OBJECT_SAFE_FREE(ctx);
    TSK_OBJECT_SAFE_FREE(silent);
}

TEST_F(NatContextTest, TransportReportsThePublicAddressOfItsSocket) {
    kitnet_test::FakeStunServer server({"127.0.0.7", 5, 0, "", "", "", ""});
    tnet_transport_t* t =
        tnet_transport_create("127.0.0.1", 0, tnet_socket_type_udp_ipv4, "RTP/RTCP Manager");
    ASSERT_NE(t, nullptr);
    tnet_ip_t ip;
    tnet_port_t port = 0, local_port = 0;
    // TNET_INVALID_FD selects the transport's own socket. This call must come before the NAT
    // context is set, since it supplies the system-chosen local port that the mapped port is later
    // measured against.
    ASSERT_EQ(tnet_transport_get_public_ip_n_port(t, TNET_INVALID_FD, &ip, &local_port), 0);
    EXPECT_STREQ(ip, "127.0.0.1") << "no NAT context: the socket's own address";
    tnet_nat_context_t* ctx = tnet_nat_context_create(tnet_socket_type_udp_ipv4, nullptr, nullptr);
    tnet_nat_set_server(ctx, "127.0.0.1", server.port());
    ASSERT_EQ(tnet_transport_set_natt_ctx(t, ctx), 0);
    ASSERT_EQ(tnet_transport_get_public_ip_n_port(t, TNET_INVALID_FD, &ip, &port), 0);
    EXPECT_STREQ(ip, "127.0.0.7");
    EXPECT_EQ(port, local_port + 5);
    TSK_OBJECT_SAFE_FREE(ctx);
    TSK_OBJECT_SAFE_FREE(t);
}
