// The browser sign-in with a loopback redirect against the OAuth provider fake: the redirect read from
// the browser's request, the code exchanged for tokens, the access token refreshed; refusals, a
// request that is not the redirect, cancel and time-out; the session that keeps the tokens in the
// keychain. A stand-in browser follows the provider's sign-in page to the loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <thread>

#include "platform/cloud/OAuthLoopback.h"
#include "platform/cloud/OAuthSession.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/URLRequest.h"
#include "tests/fixtures/oauth_provider_fake.h"

namespace zavrel::cloud {
namespace {

TEST(OAuthRedirect, ReadsTheBrowsersRequest) {
    struct Row {
        const char* head;
        const char* code;
        const char* state;
        const char* error; // part of it; "" for none
    } rows[] = {
        {"GET /?code=4%2Fabc&state=s1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "4/abc", "s1", ""},
        {"GET /?state=a+b&code=x HTTP/1.1\r\n\r\n", "x", "a b", ""},
        {"GET /?code=x&scope=a%20b#frag HTTP/1.1\r\n\r\n", "x", "", ""},
        {"GET /?code=%zz HTTP/1.1\r\n\r\n", "%zz", "", ""}, // a broken escape stays as it is
        {"GET /?error=access_denied&state=s HTTP/1.1\r\n\r\n", "", "s",
         "the provider refused: access_denied"},
        {"GET /?code=x&error= HTTP/1.1\r\n\r\n", "x", "", "the provider refused"},
        {"GET /favicon.ico HTTP/1.1\r\n\r\n", "", "", "no query"},
        {"GET /?state=s HTTP/1.1\r\n\r\n", "", "s", "no code"},
        {"POST /?code=x HTTP/1.1\r\n\r\n", "", "", "not a GET"},
        {"GET ?code=x HTTP/1.1\r\n\r\n", "", "", "no request target"},
        {"", "", "", "not a GET"},
        {"GET /?code=x", "x", "", ""}, // cut short: what arrived is read
    };
    for (const auto& row : rows) {
        const auto r = readOAuthRedirect(row.head);
        EXPECT_EQ(r.code, row.code) << row.head;
        EXPECT_EQ(r.state, row.state) << row.head;
        if (*row.error)
            EXPECT_NE(r.error.find(row.error), std::string::npos) << row.head << " -> " << r.error;
        else
            EXPECT_TRUE(r.ok()) << row.head << " -> " << r.error;
    }
}

TEST(OAuthTokenReply, ReadsTokensOrSaysWhy) {
    const auto good =
        readOAuthTokenReply(R"({"access_token":"ya29.a","refresh_token":"1/r","expires_in":3599})");
    ASSERT_TRUE(good.ok()) << good.error;
    EXPECT_EQ(good.accessToken, "ya29.a");
    EXPECT_EQ(good.refreshToken, "1/r");
    EXPECT_EQ(good.expiresInSeconds, 3599);
    struct Row {
        const char* body;
        const char* error;
        int64_t expires;
    } rows[] = {
        {"", "not JSON", 0},
        {"[1]", "not a JSON object", 0},
        {R"({"error":"invalid_grant"})", "refused: invalid_grant", 0},
        {R"({"error":{"code":401}})", "refused", 0},
        {R"({"token_type":"Bearer"})", "no \"access_token\"", 0},
        {R"({"access_token":""})", "no \"access_token\"", 0},
        {R"({"access_token":"t","expires_in":1e300})", "", 2147483647},
        {R"({"access_token":"t","expires_in":-5})", "", 0},
        {R"({"access_token":"t","expires_in":"3600"})", "", 0},
    };
    for (const auto& row : rows) {
        const auto t = readOAuthTokenReply(row.body);
        if (*row.error) {
            EXPECT_NE(t.error.find(row.error), std::string::npos) << row.body << " -> " << t.error;
        } else {
            EXPECT_TRUE(t.ok()) << row.body;
            EXPECT_EQ(t.expiresInSeconds, row.expires) << row.body;
        }
    }
}

class OAuthSignIn : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(provider.ok());
        ASSERT_TRUE(listener.ok());
        client = {provider.authorizationEndpoint(), provider.tokenEndpoint(), provider.clientId,
                  provider.clientSecret, "https://www.googleapis.com/auth/drive.file"};
    }
    // The desktop's browser: opens the address and follows the provider's redirects.
    static foundation::URLResponse browse(const std::string& url) {
        foundation::URLRequest request;
        request.url = url;
        request.timeoutSeconds = 20;
        return foundation::sendSynchronousRequest(request);
    }

    test::FakeOAuthProvider provider;
    OAuthLoopbackListener listener;
    OAuthClient client;
};

TEST_F(OAuthSignIn, TheBrowserBringsTheCodeBackAndItBecomesTokens) {
    auto waiting = std::async(std::launch::async, [&] { return listener.waitForRedirect(20); });
    // A stray request first (browsers ask for a favicon): answered 404, the wait goes on.
    EXPECT_EQ(browse(listener.redirectUri() + "favicon.ico").status, 404);
    const auto page = browse(oauthAuthorizationURL(client, listener.redirectUri(), "state-42 &?"));
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("go back to zavrel"), std::string::npos);
    const OAuthRedirect redirect = waiting.get();
    ASSERT_TRUE(redirect.ok()) << redirect.error;
    EXPECT_EQ(redirect.state, "state-42 &?");
    EXPECT_EQ(redirect.code, "4/code1");

    const auto tokens = exchangeOAuthCode(client, redirect.code, listener.redirectUri());
    ASSERT_TRUE(tokens.ok()) << tokens.error;
    EXPECT_TRUE(provider.isValidAccessToken(tokens.accessToken));
    EXPECT_FALSE(tokens.refreshToken.empty());
    EXPECT_EQ(tokens.expiresInSeconds, 3600);
    // A code works once.
    EXPECT_FALSE(exchangeOAuthCode(client, redirect.code, listener.redirectUri()).ok());

    const auto renewed = refreshOAuthToken(client, tokens.refreshToken);
    ASSERT_TRUE(renewed.ok()) << renewed.error;
    EXPECT_NE(renewed.accessToken, tokens.accessToken);
    EXPECT_TRUE(provider.isValidAccessToken(renewed.accessToken));
    EXPECT_EQ(renewed.refreshToken, tokens.refreshToken); // kept when the reply leaves it out
    EXPECT_FALSE(refreshOAuthToken(client, "1/unknown").ok());
    OAuthClient wrong = client;
    wrong.clientSecret = "guessed";
    EXPECT_NE(refreshOAuthToken(wrong, tokens.refreshToken).error.find("invalid_client"), std::string::npos);
}

TEST_F(OAuthSignIn, RefusalCancelAndTimeOut) {
    OAuthClient unknown = client;
    unknown.clientId = "someone-else";
    auto waiting = std::async(std::launch::async, [&] { return listener.waitForRedirect(20); });
    browse(oauthAuthorizationURL(unknown, listener.redirectUri(), "s"));
    const auto refused = waiting.get();
    EXPECT_FALSE(refused.ok());
    EXPECT_NE(refused.error.find("unauthorized_client"), std::string::npos);

    OAuthLoopbackListener timed;
    EXPECT_EQ(timed.waitForRedirect(0.2).error, "the sign-in timed out");
    OAuthLoopbackListener cancelled;
    auto cancelling = std::async(std::launch::async, [&] { return cancelled.waitForRedirect(60); });
    cancelled.cancel();
    EXPECT_EQ(cancelling.get().error, "the sign-in was cancelled");

    // Nothing at the token endpoint: an error, not a crash.
    OAuthClient nowhere = client;
    nowhere.tokenEndpoint = "http://127.0.0.1:1/token";
    EXPECT_NE(exchangeOAuthCode(nowhere, "c", "r", 5).error.find("could not be reached"), std::string::npos);
}

} // namespace
} // namespace zavrel::cloud

namespace zavrel::cloud {
namespace {

// Signing in once in the browser: the tokens go to the keychain item, later calls use them, a refused
// token is renewed from the refresh token, a refused refresh forgets them so the next call signs in.
TEST(OAuthSessionTest, SignsInOnceStoresAndRenews) {
    setenv("ZAVREL_KEYCHAIN", "file", 1);
    test::FakeOAuthProvider provider;
    ASSERT_TRUE(provider.ok());
    const OAuthClient client{provider.authorizationEndpoint(), provider.tokenEndpoint(), provider.clientId,
                             provider.clientSecret, "drive.file"};
    std::atomic<int> browsed{0};
    std::vector<std::thread> browsers;
    // The desktop's browser, opened on its own thread as a real one runs beside the application.
    auto openBrowser = [&](const std::string& url) {
        ++browsed;
        browsers.emplace_back([url] {
            foundation::URLRequest request;
            request.url = url;
            request.timeoutSeconds = 20;
            foundation::sendSynchronousRequest(request);
        });
    };
    OAuthSession session(client, "KT_IZAVREL_TEST", openBrowser);
    session.signOut();

    const auto first = session.accessToken(20);
    ASSERT_TRUE(first);
    EXPECT_TRUE(provider.isValidAccessToken(*first));
    EXPECT_EQ(browsed.load(), 1);
    EXPECT_EQ(foundation::Keychain::password("KT_IZAVREL_TEST", "access_token"), *first);
    // Stored: no second sign-in.
    EXPECT_EQ(session.accessToken(20), first);
    EXPECT_EQ(browsed.load(), 1);

    const auto renewed = session.refreshedAccessToken();
    ASSERT_TRUE(renewed);
    EXPECT_NE(*renewed, *first);
    EXPECT_EQ(session.accessToken(20), renewed);

    // A refresh token the provider does not know: forgotten, and the next call signs in again.
    foundation::Keychain::setPassword("KT_IZAVREL_TEST", "refresh_token", "1/revoked");
    EXPECT_FALSE(session.refreshedAccessToken());
    EXPECT_FALSE(foundation::Keychain::password("KT_IZAVREL_TEST", "access_token"));
    const auto again = session.accessToken(20);
    ASSERT_TRUE(again);
    EXPECT_EQ(browsed.load(), 2);

    // No browser comes back: the sign-in gives up.
    session.signOut();
    OAuthSession nobody(client, "KT_IZAVREL_TEST", [](const std::string&) {});
    EXPECT_FALSE(nobody.accessToken(0.3));
    for (auto& t : browsers)
        t.join();
    session.signOut();
}

} // namespace
} // namespace zavrel::cloud
