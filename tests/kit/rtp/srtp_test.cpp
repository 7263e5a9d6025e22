// SRTP and SRTCP through libsrtp2: round trips, tampering, replay, wrong keys and the crypto lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kit/base/tsk_memory.h"
#include "kit/rtp/trtp.h"
#include "tests/kit/rtp/rtp_test_util.h"

using rtp_test::hex;
using rtp_test::Obj;

namespace {

std::vector<uint8_t> rtp_bytes(uint16_t seq, const std::string& text) {
    Obj<trtp_rtp_packet_t> packet(trtp_rtp_packet_create(0x01020304, seq, seq * 160u, 0, tsk_false));
    trtp_rtp_packet_set_payload(packet.get(), text.data(), text.size());
    Obj<tsk_buffer_t> bytes(trtp_rtp_packet_serialize(packet.get()));
    return std::vector<uint8_t>((uint8_t*)bytes->data, (uint8_t*)bytes->data + bytes->size);
}

std::vector<uint8_t> rtcp_bytes() {
    return hex("80 c9 00 01 01 02 03 04 81 ca 00 03 01 02 03 04 01 02 61 62 00 00 00 00");
}

struct SrtpPair {
    Obj<trtp_srtp_ctx_t> sender, receiver;
};

SrtpPair make_pair(trtp_srtp_crypto_type_t type, uint8_t key_byte = 0x11) {
    uint8_t key[TRTP_SRTP_KEY_SALT_SIZE];
    memset(key, key_byte, sizeof(key));
    return {Obj<trtp_srtp_ctx_t>(trtp_srtp_ctx_create(type, key, tsk_true)),
            Obj<trtp_srtp_ctx_t>(trtp_srtp_ctx_create(type, key, tsk_false))};
}

// Protects plain into a buffer with room for the trailer; returns the protected bytes.
std::vector<uint8_t> protect(trtp_srtp_ctx_t* ctx, const std::vector<uint8_t>& plain, bool rtcp) {
    std::vector<uint8_t> buffer(plain.size() + TRTP_SRTP_MAX_TRAILER_SIZE);
    memcpy(buffer.data(), plain.data(), plain.size());
    tsk_size_t size = plain.size();
    const int rc = rtcp ? trtp_srtp_protect_rtcp(ctx, buffer.data(), &size, buffer.size())
                        : trtp_srtp_protect_rtp(ctx, buffer.data(), &size, buffer.size());
    EXPECT_EQ(0, rc);
    buffer.resize(rc == 0 ? size : 0);
    return buffer;
}

int unprotect(trtp_srtp_ctx_t* ctx, std::vector<uint8_t>* bytes, bool rtcp) {
    tsk_size_t size = bytes->size();
    const int rc = rtcp ? trtp_srtp_unprotect_rtcp(ctx, bytes->data(), &size)
                        : trtp_srtp_unprotect_rtp(ctx, bytes->data(), &size);
    if (rc == 0) bytes->resize(size);
    return rc;
}

struct SuiteCase {
    trtp_srtp_crypto_type_t type;
    size_t rtp_tag; // bytes the authentication tag adds to SRTP
};

class SrtpSuites : public ::testing::TestWithParam<SuiteCase> {};

TEST_P(SrtpSuites, RtpRoundTripHidesThePayload) {
    SrtpPair pair = make_pair(GetParam().type);
    ASSERT_TRUE(pair.sender && pair.receiver);
    for (uint16_t seq = 1000; seq < 1005; ++seq) {
        const auto plain = rtp_bytes(seq, "a secret voice frame");
        auto wire = protect(pair.sender.get(), plain, false);
        ASSERT_EQ(plain.size() + GetParam().rtp_tag, wire.size());
        EXPECT_EQ(0, memcmp(plain.data(), wire.data(), 12)); // the header stays readable
        EXPECT_NE(0, memcmp(plain.data() + 12, wire.data() + 12, plain.size() - 12));
        ASSERT_EQ(0, unprotect(pair.receiver.get(), &wire, false));
        EXPECT_EQ(plain, wire);
    }
}

TEST_P(SrtpSuites, RtcpRoundTrip) {
    SrtpPair pair = make_pair(GetParam().type);
    const auto plain = rtcp_bytes();
    auto wire = protect(pair.sender.get(), plain, true);
    ASSERT_EQ(plain.size() + 4 + 10, wire.size()); // SRTCP index, then an 80-bit tag for both suites
    ASSERT_EQ(0, unprotect(pair.receiver.get(), &wire, true));
    EXPECT_EQ(plain, wire);
}

TEST_P(SrtpSuites, TamperedPacketsAreRejected) {
    const struct {
        const char* where;
        bool rtcp;
        size_t offset_from_end; // the byte flipped, counted from the end
    } cases[] = {
        {"rtp payload", false, 14},
        {"rtp tag", false, 1},
        {"rtcp body", true, 20},
        {"rtcp tag", true, 1},
    };
    for (const auto& c : cases) {
        SrtpPair pair = make_pair(GetParam().type);
        auto wire = c.rtcp ? protect(pair.sender.get(), rtcp_bytes(), true)
                           : protect(pair.sender.get(), rtp_bytes(7, "payload bytes here"), false);
        wire[wire.size() - c.offset_from_end] ^= 0x01;
        EXPECT_EQ(TRTP_SRTP_ERR_REJECTED, unprotect(pair.receiver.get(), &wire, c.rtcp)) << c.where;
    }
    // Header bits are authenticated too.
    SrtpPair pair = make_pair(GetParam().type);
    auto wire = protect(pair.sender.get(), rtp_bytes(8, "payload"), false);
    wire[1] ^= 0x80; // marker
    EXPECT_EQ(TRTP_SRTP_ERR_REJECTED, unprotect(pair.receiver.get(), &wire, false));
}

INSTANTIATE_TEST_SUITE_P(Suites, SrtpSuites,
                         ::testing::Values(SuiteCase{trtp_srtp_crypto_type_aes_cm_128_hmac_sha1_80, 10},
                                           SuiteCase{trtp_srtp_crypto_type_aes_cm_128_hmac_sha1_32, 4}));

TEST(Srtp, ReplayAndWrongKeyAreRejected) {
    SrtpPair pair = make_pair(trtp_srtp_crypto_type_aes_cm_128_hmac_sha1_80);
    auto wire = protect(pair.sender.get(), rtp_bytes(42, "once only"), false);
    auto replay = wire;
    ASSERT_EQ(0, unprotect(pair.receiver.get(), &wire, false));
    EXPECT_EQ(TRTP_SRTP_ERR_REJECTED, unprotect(pair.receiver.get(), &replay, false));

    SrtpPair other = make_pair(trtp_srtp_crypto_type_aes_cm_128_hmac_sha1_80, 0x22);
    auto foreign = protect(other.sender.get(), rtp_bytes(43, "other key"), false);
    EXPECT_EQ(TRTP_SRTP_ERR_REJECTED, unprotect(pair.receiver.get(), &foreign, false));
}

TEST(Srtp, RetransmissionOfTheSamePacketCanBeProtectedAgain) {
    SrtpPair pair = make_pair(trtp_srtp_crypto_type_aes_cm_128_hmac_sha1_80);
    const auto plain = rtp_bytes(5, "kept for NACK");
    const auto first = protect(pair.sender.get(), plain, false);
    const auto again = protect(pair.sender.get(), plain, false);
    EXPECT_EQ(first, again);
}

TEST(Srtp, BadArgumentsAreRefused) {
    SrtpPair pair = make_pair(trtp_srtp_crypto_type_aes_cm_128_hmac_sha1_80);
    auto plain = rtp_bytes(1, "x");
    tsk_size_t size = plain.size();
    // No room for the trailer.
    EXPECT_EQ(TRTP_SRTP_ERR_INVALID,
              trtp_srtp_protect_rtp(pair.sender.get(), plain.data(), &size, plain.size()));
    tsk_size_t short_size = 11;
    EXPECT_EQ(TRTP_SRTP_ERR_INVALID, trtp_srtp_unprotect_rtp(pair.receiver.get(), plain.data(), &short_size));
    EXPECT_EQ(TRTP_SRTP_ERR_INVALID, trtp_srtp_unprotect_rtp(nullptr, plain.data(), &size));
    uint8_t key[TRTP_SRTP_KEY_SALT_SIZE] = {};
    EXPECT_FALSE(trtp_srtp_ctx_create(trtp_srtp_crypto_type_none, key, tsk_true));
    EXPECT_FALSE(trtp_srtp_ctx_create(trtp_srtp_crypto_type_aes_cm_128_hmac_sha1_80, nullptr, tsk_true));
    // Garbage given to unprotect is rejected, not read beyond its size.
    std::vector<uint8_t> garbage = hex("80 00 00 01 00 00 00 02 00 00 00 03 ff ff");
    EXPECT_NE(0, unprotect(pair.receiver.get(), &garbage, false));
}

TEST(SrtpCrypto, LinesRoundTrip) {
    uint8_t key[TRTP_SRTP_KEY_SALT_SIZE];
    ASSERT_EQ(0, trtp_srtp_generate_key_salt(key));
    for (auto type :
         {trtp_srtp_crypto_type_aes_cm_128_hmac_sha1_80, trtp_srtp_crypto_type_aes_cm_128_hmac_sha1_32}) {
        char* line = nullptr;
        ASSERT_EQ(0, trtp_srtp_crypto_line_make(3, type, key, &line));
        EXPECT_EQ(0, strncmp(line, "3 AES_CM_128_HMAC_SHA1_", 23)) << line;
        int tag = 0;
        trtp_srtp_crypto_type_t parsed_type = trtp_srtp_crypto_type_none;
        uint8_t parsed[TRTP_SRTP_KEY_SALT_SIZE] = {};
        ASSERT_EQ(0, trtp_srtp_crypto_line_parse(line, &tag, &parsed_type, parsed)) << line;
        EXPECT_EQ(3, tag);
        EXPECT_EQ(type, parsed_type);
        EXPECT_EQ(0, memcmp(key, parsed, sizeof(key)));
        TSK_FREE(line);
    }
}

TEST(SrtpCrypto, ParsesTheRfcExampleAndRefusesBadLines) {
    // RFC 4568 section 9.1, with lifetime and MKI after the key.
    int tag = 0;
    trtp_srtp_crypto_type_t type = trtp_srtp_crypto_type_none;
    uint8_t key[TRTP_SRTP_KEY_SALT_SIZE];
    ASSERT_EQ(0, trtp_srtp_crypto_line_parse(
                     "1 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz|2^20|1:4",
                     &tag, &type, key));
    EXPECT_EQ(1, tag);
    EXPECT_EQ(trtp_srtp_crypto_type_aes_cm_128_hmac_sha1_80, type);
    EXPECT_EQ(0, memcmp("YS___semctl () {", key, 16));

    const char* bad[] = {
        "",
        "1",
        "1 AES_CM_128_HMAC_SHA1_80",
        "x AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz",
        "1 F8_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz",
        "1 AES_CM_128_HMAC_SHA1_80 WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz",
        "1 AES_CM_128_HMAC_SHA1_80 inline:c2hvcnQ=",
        "1 AES_CM_128_HMAC_SHA1_80 inline:!!!!",
        "-1 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz",
    };
    for (const char* line : bad)
        EXPECT_EQ(-1, trtp_srtp_crypto_line_parse(line, &tag, &type, key)) << line;
}

TEST(SrtpCrypto, ModeFromTheSetting) {
    const struct {
        int value;
        trtp_srtp_mode_t mode;
    } cases[] = {{0, trtp_srtp_mode_none},
                 {1, trtp_srtp_mode_optional},
                 {2, trtp_srtp_mode_mandatory},
                 {5, trtp_srtp_mode_none},
                 {-1, trtp_srtp_mode_none}};
    for (const auto& c : cases)
        EXPECT_EQ(c.mode, trtp_srtp_mode_from_int(c.value)) << c.value;
    EXPECT_STREQ("AES_CM_128_HMAC_SHA1_32",
                 trtp_srtp_crypto_type_name(trtp_srtp_crypto_type_aes_cm_128_hmac_sha1_32));
    EXPECT_EQ(nullptr, trtp_srtp_crypto_type_name(trtp_srtp_crypto_type_none));
    EXPECT_EQ(trtp_srtp_crypto_type_none, trtp_srtp_crypto_type_from_name("NULL"));
}

} // namespace
