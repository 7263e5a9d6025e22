// Digests (RFC 1321, 3174, 2104, 2202 vectors), Base64 (RFC 4648 vectors), URL encoding and tokens.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cctype>
#include <cstring>
#include <numeric>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "kit/base/tsk_base64.h"
#include "kit/base/tsk_md5.h"
#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_sha1.h"
#include "kit/base/tsk_token.h"
#include "kit/base/tsk_url.h"
#include "tests/kit/base/log_capture.h"

namespace {

using kitbase_test::LogCapture;

// One input with both of its digests in lower-case hex, the form the string functions return.
struct DigestCase {
    const char* input;
    const char* md5;
    const char* sha1;
};

TEST(TskDigest, KnownVectors) {
    const DigestCase cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0", "c12252ceda8be8994d5fa0290a47231c1d16aae3"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "8215ef0796a20bcaaae116d3876c664a",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"a", "0cc175b9c0f1b6a831c399e269772661", "86f7e437faa5a7fce15d1ddcb9eaeaea377667b8"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b",
         "32d10c7b8cf96570ca04ce37f2a19d84240d3a89"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f",
         "761c457bf73b14d27e9e9265c46f4b4dda11f940"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a", "50abf5706a150990a08b2c5ea40fa0e585554732"},
    };
    // The inputs range from empty to 80 characters. The 56-character one no longer leaves room for
    // the length field in its first 64-byte block, so the padding spills into a second.
    for (const DigestCase& c : cases) {
        tsk_md5string_t md5;
        tsk_sha1string_t sha1;
        ASSERT_EQ(tsk_md5compute(c.input, strlen(c.input), &md5), 0);
        ASSERT_EQ(tsk_sha1compute(c.input, strlen(c.input), &sha1), 0);
        EXPECT_STREQ(md5, c.md5) << c.input;
        EXPECT_STREQ(sha1, c.sha1) << c.input;
    }
    // The raw form holds the same 16 bytes as the string: "9001...7f72" begins with 0x90 and ends
    // with 0x72.
    tsk_md5digest_t raw;
    ASSERT_EQ(tsk_md5digest_compute("abc", 3, raw), 0);
    EXPECT_EQ(raw[0], 0x90);
    EXPECT_EQ(raw[15], 0x72);
}

// Our MD5 against libcrypto's at every length around the 64-byte block and its 56-byte padding limit,
// and at a few long ones.
TEST(TskDigest, Md5MatchesLibcryptoAtBlockEdges) {
    std::vector<uint8_t> data(5000);
    // i * 131 alone would repeat every 256 bytes; the shifted term breaks that. Byte 0 is 0, for
    // example, while byte 256 is 2, so mixing up blocks changes the digest.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 131 + (i >> 7));
    // Lengths 0 to 199 pass the block edges at 64, 128 and 192 and the padding limits at 56, 120
    // and 184.
    std::vector<size_t> sizes(200);
    std::iota(sizes.begin(), sizes.end(), 0);
    // The largest size equals the buffer's length. A longer one needs a larger buffer above, or
    // both digests would read past its end.
    sizes.insert(sizes.end(), {1023, 1024, 1025, 4095, 5000});
    for (size_t size : sizes) {
        uint8_t theirs[EVP_MAX_MD_SIZE];
        unsigned len = 0;
        ASSERT_EQ(EVP_Digest(data.data(), size, theirs, &len, EVP_md5(), nullptr), 1);
        tsk_md5digest_t ours;
        ASSERT_EQ(tsk_md5digest_compute(data.data(), size, ours), 0);
        // Checked with ASSERT before the comparison, since memcmp reads len bytes from both
        // arrays.
        ASSERT_EQ(len, sizeof ours);
        EXPECT_EQ(memcmp(ours, theirs, len), 0) << size << " bytes";
    }
}

TEST(TskDigest, HmacVectors) {
    // The first RFC vector uses a 16-byte key for MD5 and a 20-byte key for SHA-1, so it takes two
    // rows, each with a null for the digest it does not cover.
    const std::string key16(16, '\x0b'), key20(20, '\x0b');
    const std::string hi = "Hi There", jefe_data = "what do ya want for nothing?";
    struct Case {
        std::string key, data;
        const char* md5;
        const char* sha1;
    } cases[] = {
        {key16, hi, "9294727a3638bb1c13f48ef8158bfc9d", nullptr},
        {key20, hi, nullptr, "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"Jefe", jefe_data, "750c783e6ab0b503eaa86e310a5db738", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        // Keys longer than a block are hashed first (RFC 2202, cases 6 and 7).
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd", "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "6f630fad67cda0ee1fb1f562db3aa53e", "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
        {"", "", "74e6f7298a9c2d168935f58c001bad88", "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d"},
    };
    for (const Case& c : cases) {
        // Key and data are passed with their sizes, so no terminator is relied on. The last row
        // passes zero lengths, but its pointers are not null.
        const auto* data = reinterpret_cast<const uint8_t*>(c.data.data());
        // A null expectation means that the row has no vector for this digest, and the computation
        // is skipped.
        if (c.md5) {
            tsk_md5string_t out;
            ASSERT_EQ(tsk_hmac_md5compute(data, c.data.size(), c.key.data(), c.key.size(), &out), 0);
            EXPECT_STREQ(out, c.md5);
        }
        if (c.sha1) {
            tsk_sha1string_t out;
            ASSERT_EQ(tsk_hmac_sha1compute(data, c.data.size(), c.key.data(), c.key.size(), &out), 0);
            EXPECT_STREQ(out, c.sha1);
        }
    }
}

// Each null input comes with a length above zero, so it cannot pass for empty data. A null output
// is refused as well, and so is a null key whose length is 2.
TEST(TskDigest, BadInputIsRefused) {
    LogCapture capture;
    tsk_md5string_t md5;
    tsk_sha1digest_t sha1;
    EXPECT_EQ(tsk_md5compute(nullptr, 3, &md5), -1);
    EXPECT_EQ(tsk_md5compute("abc", 3, nullptr), -1);
    EXPECT_EQ(tsk_sha1digest_compute(nullptr, 1, sha1), -1);
    EXPECT_EQ(tsk_hmac_sha1digest_compute(nullptr, 2, "k", 1, sha1), -1);
    EXPECT_EQ(tsk_hmac_sha1digest_compute(reinterpret_cast<const uint8_t*>("x"), 1, nullptr, 2, sha1), -1);
    // Asked once after all the calls, so it shows that a refusal was logged, not that each one
    // was.
    EXPECT_TRUE(capture.errorLogged("Invalid parameter"));
}

// The last row is the bytes FF FE 3F 3E. Its first three split into the six-bit values 63, 63, 56
// and 63, giving "//4/", which pins the standard alphabet with its slash.
TEST(TskBase64, Rfc4648VectorsRoundTrip) {
    struct Case {
        const char* plain;
        const char* encoded;
    } cases[] = {
        {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},           {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe?>", "//4/Pg=="}};
    for (const Case& c : cases) {
        char* enc = nullptr;
        char* dec = nullptr;
        // The return value counts characters without the terminator: 4 bytes of "foob" give 8. The
        // buffer comes from the kit, and the test releases it with tsk_free.
        EXPECT_EQ(tsk_base64_encode(reinterpret_cast<const uint8_t*>(c.plain), strlen(c.plain), &enc),
                  strlen(c.encoded));
        EXPECT_STREQ(enc, c.encoded);
        EXPECT_EQ(tsk_base64_decode(reinterpret_cast<const uint8_t*>(c.encoded), strlen(c.encoded), &dec),
                  strlen(c.plain));
        EXPECT_STREQ(dec, c.plain);
        tsk_free(reinterpret_cast<void**>(&enc));
        tsk_free(reinterpret_cast<void**>(&dec));
    }
}

// Line breaks and blanks are skipped wherever they stand, and padding may be left out altogether:
// "Zg" decodes like "Zg==".
TEST(TskBase64, DecodeToleratesBlanksAndMissingPadding) {
    struct Case {
        const char* encoded;
        const char* plain;
    } cases[] = {{"Zm9v\r\nYmFy", "foobar"}, {" Zg", "f"}, {"Zm8", "fo"}, {"Zm9vYg==\n", "foob"}};
    for (const Case& c : cases) {
        char* dec = nullptr;
        EXPECT_EQ(tsk_base64_decode(reinterpret_cast<const uint8_t*>(c.encoded), strlen(c.encoded), &dec),
                  strlen(c.plain))
            << c.encoded;
        EXPECT_STREQ(dec, c.plain);
        tsk_free(reinterpret_cast<void**>(&dec));
    }
}

TEST(TskBase64, MalformedInputGivesZero) {
    LogCapture capture;
    // In turn: a foreign character, a lone symbol whose six bits make no byte, half the padding,
    // data after padding, padding alone, too much padding, blanks alone, and a full group followed
    // by one symbol. Padding may be missing, but not incomplete.
    for (const char* bad : {"Zm9v!", "Z", "Zg=", "Zg==Zg==", "====", "Zg===", " \r\n", "Zm9vY"}) {
        char* dec = nullptr;
        EXPECT_EQ(tsk_base64_decode(reinterpret_cast<const uint8_t*>(bad), strlen(bad), &dec), 0u) << bad;
        // The output pointer stays null on failure, so there is nothing to free.
        EXPECT_EQ(dec, nullptr) << bad;
    }
    char* out = nullptr;
    EXPECT_EQ(tsk_base64_encode(nullptr, 3, &out), 0u);
    EXPECT_EQ(tsk_base64_encode(reinterpret_cast<const uint8_t*>("a"), 1, nullptr), 0u);
    EXPECT_EQ(tsk_base64_decode(nullptr, 3, &out), 0u);
    EXPECT_TRUE(capture.errorLogged("Invalid parameter"));
}

TEST(TskUrl, EncodeAndDecode) {
    struct Case {
        const char* plain;
        const char* encoded;
    } cases[] = {
        {"a b&c=d/\xc3\xa9~", "a%20b%26c%3Dd%2F%C3%A9~"},
        {"AZaz09-._~", "AZaz09-._~"},
        {"", ""},
        {"100%", "100%25"},
    };
    // Encoding works byte by byte with upper-case hex, so the two UTF-8 bytes C3 A9 become
    // "%C3%A9". A blank becomes "%20", not "+", and an empty string gives an empty string rather
    // than null.
    for (const Case& c : cases) {
        char* enc = tsk_url_encode(c.plain);
        char* dec = tsk_url_decode(c.encoded);
        EXPECT_STREQ(enc, c.encoded);
        EXPECT_STREQ(dec, c.plain);
        tsk_free(reinterpret_cast<void**>(&enc));
        tsk_free(reinterpret_cast<void**>(&dec));
    }
    // The decoder accepts more than the encoder writes: "+" means a blank, and hex digits may have
    // either case, so "%4a%4A" is "JJ". An escape that is cut short or not hex is copied
    // unchanged.
    struct Odd {
        const char* in;
        const char* out;
    } odd[] = {{"a+b", "a b"}, {"%4", "%4"}, {"%zz1", "%zz1"}, {"%4a%4A", "JJ"}, {"end%", "end%"}};
    for (const Odd& o : odd) {
        char* dec = tsk_url_decode(o.in);
        EXPECT_STREQ(dec, o.out) << o.in;
        tsk_free(reinterpret_cast<void**>(&dec));
    }
    // Created only now, so the error line checked below can come from nothing but the two null
    // calls.
    LogCapture capture;
    EXPECT_EQ(tsk_url_encode(nullptr), nullptr);
    EXPECT_EQ(tsk_url_decode(nullptr), nullptr);
    EXPECT_TRUE(capture.errorLogged("Invalid parameter"));
}

TEST(TskToken, RandomDecimalTokens) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        tsk_istr_t token;
        ASSERT_EQ(tsk_strrandom(&token), 0);
        // The digit loop would pass on an empty token, so the length is checked first.
        ASSERT_GT(strlen(token), 0u);
        // The cast matters because isdigit is undefined for negative values, which a plain char
        // may hold.
        for (const char* p = token; *p; ++p)
            ASSERT_TRUE(isdigit(static_cast<unsigned char>(*p))) << token;
        seen.insert(token);
    }
    // The set drops duplicates, so a size of 200 means that no token came twice.
    EXPECT_EQ(seen.size(), 200u);
}

// A large request is filled to its end, and two draws differ.
TEST(TskToken, RandomBytesFillTheWholeBuffer) {
    // Both buffers start as zeros, so a fill that stopped early would leave the last 64 bytes zero
    // and fail the check on the tail.
    std::vector<uint8_t> a(100000, 0), b(100000, 0);
    ASSERT_EQ(tsk_random_bytes(a.data(), a.size()), 0);
    ASSERT_EQ(tsk_random_bytes(b.data(), b.size()), 0);
    const std::vector<uint8_t> zeros(64, 0);
    EXPECT_NE(memcmp(a.data() + a.size() - 64, zeros.data(), 64), 0);
    EXPECT_NE(a, b);
    std::set<uint8_t> values(a.begin(), a.end());
    // 100000 bytes spread over 256 values is about 390 of each, so a missing value points to a
    // broken source rather than to chance.
    EXPECT_EQ(values.size(), 256u);
}

TEST(TskToken, UuidsAreVersion4) {
    // The fixed 4 is the version digit. The fourth group starts with 8, 9, a or b because the top
    // two bits of that digit are the variant bits, 10 in binary.
    const std::regex layout("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        tsk_uuidstring_t uuid;
        ASSERT_EQ(tsk_uuidgenerate(&uuid), 0);
        EXPECT_TRUE(std::regex_match(uuid, layout)) << uuid;
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 200u);
    LogCapture capture;
    EXPECT_EQ(tsk_uuidgenerate(nullptr), -1);
    EXPECT_EQ(tsk_strrandom(nullptr), -1);
    EXPECT_EQ(tsk_random_bytes(nullptr, 4), -1);
    EXPECT_TRUE(capture.errorLogged("Invalid parameter"));
}

} // namespace
