// libsrtp2, and the NSS it is built over, come into the process only when the first SRTP context is
// made, and protect and unprotect then as if linked: this binary links libsrtp2 only through the
// product's loader (zavrel::srtp).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kit/base/tsk_object.h"
#include "kit/rtp/trtp_srtp.h"
#include "tests/support/loaded_library.h"

namespace {

using zavrel::test::isLibraryLoaded;

TEST(SrtpOnFirstUse, LoadedByTheFirstContextAndProtectingThen) {
    EXPECT_FALSE(isLibraryLoaded("libsrtp2.so"));
    EXPECT_FALSE(isLibraryLoaded("libnss3.so"));
    uint8_t key[TRTP_SRTP_KEY_SALT_SIZE];
    ASSERT_EQ(trtp_srtp_generate_key_salt(key), 0);
    EXPECT_FALSE(isLibraryLoaded("libsrtp2.so")); // a key is made without it
    trtp_srtp_ctx_t* sender =
        trtp_srtp_ctx_create(trtp_srtp_crypto_type_aes_cm_128_hmac_sha1_80, key, tsk_true);
    trtp_srtp_ctx_t* receiver =
        trtp_srtp_ctx_create(trtp_srtp_crypto_type_aes_cm_128_hmac_sha1_80, key, tsk_false);
    ASSERT_NE(sender, nullptr);
    ASSERT_NE(receiver, nullptr);
    EXPECT_TRUE(isLibraryLoaded("libsrtp2.so"));

    // An RTP packet (version 2, PT 0, seq 1, ts 160, SSRC 0x01020304) and its payload.
    std::vector<uint8_t> packet = {0x80, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xa0, 0x01, 0x02, 0x03, 0x04};
    const char payload[] = "twenty bytes of text";
    packet.insert(packet.end(), payload, payload + 20);
    const std::vector<uint8_t> plain = packet;
    packet.resize(plain.size() + TRTP_SRTP_MAX_TRAILER_SIZE);
    tsk_size_t size = plain.size();
    ASSERT_EQ(trtp_srtp_protect_rtp(sender, packet.data(), &size, packet.size()), 0);
    EXPECT_EQ(size, plain.size() + 10); // the 80-bit tag
    EXPECT_NE(std::memcmp(packet.data() + 12, plain.data() + 12, 20), 0);
    ASSERT_EQ(trtp_srtp_unprotect_rtp(receiver, packet.data(), &size), 0);
    ASSERT_EQ(size, plain.size());
    EXPECT_EQ(std::memcmp(packet.data(), plain.data(), size), 0);

    tsk_object_unref(sender);
    tsk_object_unref(receiver);
}

} // namespace
