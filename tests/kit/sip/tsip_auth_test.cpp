// Digest challenges across requests: a retry answering a challenge that is challenged again means wrong
// credentials, while a new request that carried an earlier nonce and is challenged again (the server
// renewed its nonce, with or without stale=true) is answered once more.
#include <gtest/gtest.h>

#include "kit/sip/tsip_auth.h"
#include "kit/sip/tsip_parser.h"
#include "tests/kit/sip/sip_samples.h"

namespace tsip_auth_test {

tsip_ref<tsip_message_t> parse(const std::string& text) {
    tsip_parse_result_t r = tsip_message_parse(text.data(), text.size(), false);
    EXPECT_TRUE(r.message) << r.error;
    return std::move(r.message);
}

// The 401 sample with another nonce, and stale=true when asked.
tsip_ref<tsip_message_t> challenge(const std::string& nonce, bool stale = false) {
    std::string text = sip_samples::kRegister401;
    text.replace(text.find("5c9e8f7d6a5b4c3d2e1f"), 20, nonce);
    if (stale) text.replace(text.find("algorithm=MD5"), 13, "algorithm=MD5, stale=true");
    return parse(text);
}

// The nonce the request's Authorization carries.
std::string nonce_sent(tsip_auth_t& auth) {
    auto request = parse(sip_samples::kRegister);
    tsip_auth_add_headers(&auth, request.get(), "1001", "secret");
    for (const auto& h : request->headers) {
        if (h->type != tsip_htype_Authorization) continue;
        const std::string* v =
            tsip_params_get(static_cast<const tsip_header_Auth_t*>(h.get())->params, "nonce");
        return v ? *v : "";
    }
    return "";
}

TEST(DigestAuth, ARetryChallengedAgainIsRefusedUnlessStale) {
    const struct {
        const char* name;
        bool stale;
        bool answered;
    } cases[] = {{"fresh nonce", false, false}, {"stale nonce", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tsip_auth_t auth;
        tsip_auth_new_request(&auth);
        ASSERT_TRUE(tsip_auth_update(&auth, challenge("n1").get()));
        EXPECT_EQ(nonce_sent(auth), "n1"); // the retry
        EXPECT_EQ(tsip_auth_update(&auth, challenge("n2", c.stale).get()), c.answered);
    }
}

// The registration refreshed, or sent again over a new connection, with the credentials of the last
// nonce: a new challenge is the server's new nonce, answered by the retry; that retry refused ends it.
TEST(DigestAuth, ANewRequestWithAnEarlierNonceIsAnsweredOnceMore) {
    tsip_auth_t auth;
    tsip_auth_new_request(&auth);
    ASSERT_TRUE(tsip_auth_update(&auth, challenge("n1").get()));
    EXPECT_EQ(nonce_sent(auth), "n1");
    // Accepted; later a new request goes with the cached answer.
    tsip_auth_new_request(&auth);
    EXPECT_EQ(nonce_sent(auth), "n1");
    ASSERT_TRUE(tsip_auth_update(&auth, challenge("n2").get()));
    EXPECT_EQ(nonce_sent(auth), "n2");
    EXPECT_FALSE(tsip_auth_update(&auth, challenge("n3").get()));
}

} // namespace tsip_auth_test
