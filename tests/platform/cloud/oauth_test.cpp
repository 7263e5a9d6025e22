// The browser sign-in with a loopback redirect against the OAuth provider fake: the redirect read from
// the browser's request, the code exchanged for tokens with the PKCE verifier, the access token
// refreshed; refusals (a verifier that is not the challenge's, a public client's secret), a request
// that is not the redirect, cancel and time-out; the session that keeps the tokens in the keychain. A
// stand-in browser follows the provider's sign-in page to the loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
#include <set>
#include <thread>

#include "platform/cloud/OAuthLoopback.h"
#include "platform/cloud/OAuthPkce.h"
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

TEST(OAuthPkceTest, TheChallengeIsTheVerifiersSha256InBase64Url) {
    // SHA-256 of "abc" is ba7816bf…15ad; its base64 has a "+", a "/" and a "=" to turn or drop.
    EXPECT_EQ(oauthS256Challenge("abc"), "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");
    // Every sign-in draws a new verifier of the allowed form, and sends only its challenge.
    std::set<std::string> verifiers;
    for (int i = 0; i < 50; ++i) {
        const auto pkce = makeOAuthPkce();
        ASSERT_TRUE(pkce);
        EXPECT_TRUE(isOAuthCodeVerifier(pkce->verifier)) << pkce->verifier;
        EXPECT_EQ(pkce->challenge, oauthS256Challenge(pkce->verifier));
        EXPECT_EQ(pkce->challenge.size(), 43u); // 32 bytes, unpadded
        EXPECT_EQ(pkce->challenge.find_first_of("+/="), std::string::npos);
        verifiers.insert(pkce->verifier);
        const auto state = makeOAuthState();
        ASSERT_TRUE(state);
        EXPECT_EQ(state->size(), 32u);
    }
    EXPECT_EQ(verifiers.size(), 50u);
    // All 66 unreserved characters turn up over enough draws, and nothing else.
    std::set<char> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string verifier = makeOAuthPkce()->verifier;
        seen.insert(verifier.begin(), verifier.end());
    }
    EXPECT_EQ(seen.size(), 66u);

    struct Row {
        std::string verifier;
        bool ok;
    } rows[] = {
        {std::string(42, 'a'), false},
        {std::string(43, 'a'), true},
        {std::string(128, '~'), true},
        {std::string(129, 'a'), false},
        {std::string(50, 'a') + "-._~Z9", true},
        {std::string(50, 'a') + "+", false},
        {std::string(50, 'a') + "=", false},
        {std::string(50, 'a') + " ", false},
        {std::string(50, 'a') + "\xc3\xa9", false},
        {"", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(isOAuthCodeVerifier(row.verifier), row.ok) << row.verifier;
}

class OAuthSignIn : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(provider.ok());
        ASSERT_TRUE(listener.ok());
        client = {provider.authorizationEndpoint(), provider.tokenEndpoint(), provider.clientId(),
                  provider.clientSecret(), "https://www.googleapis.com/auth/drive.file"};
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
    const auto pkce = makeOAuthPkce();
    ASSERT_TRUE(pkce);
    const auto page =
        browse(oauthAuthorizationURL(client, listener.redirectUri(), "state-42 &?", pkce->challenge));
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(provider.lastCodeChallenge(), pkce->challenge);
    EXPECT_NE(page.body.find("go back to zavrel"), std::string::npos);
    const OAuthRedirect redirect = waiting.get();
    ASSERT_TRUE(redirect.ok()) << redirect.error;
    EXPECT_EQ(redirect.state, "state-42 &?");
    EXPECT_EQ(redirect.code, "4/code1");

    // A verifier that is not the challenge's is refused (a code caught on its way is worth nothing);
    // the code stays good for the one that is.
    const auto stranger = makeOAuthPkce();
    ASSERT_TRUE(stranger);
    EXPECT_NE(exchangeOAuthCode(client, redirect.code, listener.redirectUri(), stranger->verifier)
                  .error.find("invalid_grant"),
              std::string::npos);
    EXPECT_FALSE(exchangeOAuthCode(client, redirect.code, listener.redirectUri(), pkce->challenge).ok());
    EXPECT_FALSE(exchangeOAuthCode(client, redirect.code, listener.redirectUri(), "").ok());
    const auto tokens = exchangeOAuthCode(client, redirect.code, listener.redirectUri(), pkce->verifier);
    ASSERT_TRUE(tokens.ok()) << tokens.error;
    EXPECT_TRUE(provider.isValidAccessToken(tokens.accessToken));
    EXPECT_FALSE(tokens.refreshToken.empty());
    EXPECT_EQ(tokens.expiresInSeconds, 3600);
    // A code works once.
    EXPECT_FALSE(exchangeOAuthCode(client, redirect.code, listener.redirectUri(), pkce->verifier).ok());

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
    browse(oauthAuthorizationURL(unknown, listener.redirectUri(), "s", makeOAuthPkce()->challenge));
    const auto refused = waiting.get();
    EXPECT_FALSE(refused.ok());
    EXPECT_NE(refused.error.find("unauthorized_client"), std::string::npos);
    // A sign-in without a challenge is refused by the provider.
    OAuthLoopbackListener noChallenge;
    auto plain = std::async(std::launch::async, [&] { return noChallenge.waitForRedirect(20); });
    browse(oauthAuthorizationURL(client, noChallenge.redirectUri(), "s", ""));
    EXPECT_NE(plain.get().error.find("invalid_request"), std::string::npos);

    OAuthLoopbackListener timed;
    EXPECT_EQ(timed.waitForRedirect(0.2).error, "the sign-in timed out");
    OAuthLoopbackListener cancelled;
    auto cancelling = std::async(std::launch::async, [&] { return cancelled.waitForRedirect(60); });
    cancelled.cancel();
    EXPECT_EQ(cancelling.get().error, "the sign-in was cancelled");

    // Nothing at the token endpoint: an error, not a crash.
    OAuthClient nowhere = client;
    nowhere.tokenEndpoint = "http://127.0.0.1:1/token";
    EXPECT_NE(exchangeOAuthCode(nowhere, "c", "r", "v", 5).error.find("could not be reached"),
              std::string::npos);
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
    const OAuthClient client{provider.authorizationEndpoint(), provider.tokenEndpoint(), provider.clientId(),
                             provider.clientSecret(), "drive.file"};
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

// Only the sign-in whose browser trip comes back untouched gets tokens: the session checks the state it
// sent, and the provider the verifier against the challenge the browser carried. A public client
// (no secret configured) signs in with PKCE alone and sends no secret.
TEST(OAuthSessionTest, PkceAndStateRefuseATamperedTrip) {
    setenv("ZAVREL_KEYCHAIN", "file", 1);
    // Replaces the value of one query item of the sign-in address.
    auto replaceItem = [](std::string url, const std::string& name, const std::string& value) {
        const size_t at = url.find("&" + name + "=");
        if (at == std::string::npos) return url;
        const size_t from = at + name.size() + 2;
        return url.replace(from, std::min(url.find('&', from), url.size()) - from, value);
    };
    struct Row {
        const char* what;
        const char* providerSecret;
        const char* clientSecret;
        std::function<std::string(const std::string&)> browserRewrites;
        bool signedIn;
    } rows[] = {
        {"confidential client", "s3cret", "s3cret", nullptr, true},
        {"public client", "", "", nullptr, true},
        {"a public client sending a secret", "", "s3cret", nullptr, false},
        {"the state changed on the way", "", "",
         [&](const std::string& u) { return replaceItem(u, "state", "forged"); }, false},
        {"another challenge on the way", "", "",
         [&](const std::string& u) { return replaceItem(u, "code_challenge", makeOAuthPkce()->challenge); },
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        test::FakeOAuthProvider provider;
        provider.setClient(provider.clientId(), row.providerSecret);
        ASSERT_TRUE(provider.ok());
        const OAuthClient client{provider.authorizationEndpoint(), provider.tokenEndpoint(),
                                 provider.clientId(), row.clientSecret, "files"};
        std::vector<std::thread> browsers;
        std::string seen;
        auto openBrowser = [&](const std::string& url) {
            seen = url;
            const std::string go = row.browserRewrites ? row.browserRewrites(url) : url;
            browsers.emplace_back([go] {
                foundation::URLRequest request;
                request.url = go;
                request.timeoutSeconds = 20;
                foundation::sendSynchronousRequest(request);
            });
        };
        OAuthSession session(client, "KT_IZAVREL_PKCE_TEST", openBrowser);
        session.signOut();
        const auto token = session.accessToken(20);
        for (auto& t : browsers)
            t.join();
        EXPECT_EQ(token.has_value(), row.signedIn);
        if (token) {
            EXPECT_TRUE(provider.isValidAccessToken(*token));
        }
        EXPECT_EQ(provider.tokensIssued(), row.signedIn ? 1 : 0);
        EXPECT_NE(seen.find("&code_challenge_method=S256"), std::string::npos) << seen;
        EXPECT_EQ(seen.find("code_verifier"), std::string::npos) << seen;
        session.signOut();
    }
}

} // namespace
} // namespace zavrel::cloud
