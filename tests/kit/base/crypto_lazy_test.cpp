// libcrypto comes into the process only with the first digest, and works then as if linked: this
// binary links it only through the base library's forwarders.
#include <gtest/gtest.h>

#include <string>

#include "kit/base/tsk_base64.h"
#include "kit/base/tsk_md5.h"
#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_sha1.h"
#include "tests/support/loaded_library.h"

namespace {

using zavrel::test::isLibraryLoaded;

TEST(CryptoOnFirstUse, LoadedByTheFirstDigestItComputesAndWorkingThen) {
    // MD5 is the base library's own: a SIP digest loads nothing.
    tsk_md5string_t md5{};
    ASSERT_EQ(tsk_md5compute("abc", 3, &md5), 0);
    EXPECT_STREQ(md5, "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_FALSE(isLibraryLoaded("libcrypto.so"));
    // RFC 2202's vector.
    tsk_sha1string_t mac{};
    const std::string data = "what do ya want for nothing?";
    ASSERT_EQ(
        tsk_hmac_sha1compute(reinterpret_cast<const uint8_t*>(data.data()), data.size(), "Jefe", 4, &mac), 0);
    EXPECT_TRUE(isLibraryLoaded("libcrypto.so"));
    EXPECT_STREQ(mac, "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    char* encoded = nullptr;
    ASSERT_EQ(tsk_base64_encode(reinterpret_cast<const uint8_t*>("abc"), 3, &encoded), 4u);
    EXPECT_STREQ(encoded, "YWJj");
    TSK_FREE(encoded);
}

} // namespace
