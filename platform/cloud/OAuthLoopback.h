// OAuth 2 sign-in of an installed application: the user signs in in the desktop's browser, which the
// provider sends back to a one-shot listener on the loopback ("http://127.0.0.1:<port>/") with the
// authorisation code; the code is then exchanged for tokens, and the refresh token renews the access
// token. Shared by the cloud and social clients. Reading the redirect and the token replies is pure
// code; the listener and the exchanges block (off the main thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zavrel::cloud {

struct OAuthClient {
    std::string authorizationEndpoint; // e.g. "https://accounts.google.com/o/oauth2/auth"
    std::string tokenEndpoint;         // e.g. "https://accounts.google.com/o/oauth2/token"
    std::string clientId;
    std::string clientSecret; // empty for a public client (PKCE alone); sent only when set
    std::string scope;
};

// The browser's address: response_type=code, client_id, redirect_uri, scope, state, and the PKCE
// code_challenge with code_challenge_method=S256, encoded.
std::string oauthAuthorizationURL(const OAuthClient& client, const std::string& redirectUri,
                                  const std::string& state, const std::string& codeChallenge);

struct OAuthRedirect {
    std::string code, state;
    std::string error; // the provider's "error", or why the request was not a redirect
    bool ok() const { return error.empty() && !code.empty(); }
};

// Reads the browser's request to the loopback: "GET /?code=…&state=… HTTP/1.1" and its headers.
// Values are percent-decoded ("+" as a blank); a request without a code, with "error=…", or that is
// not a GET of a request target says so in error.
OAuthRedirect readOAuthRedirect(std::string_view requestHead);

struct OAuthTokens {
    std::string accessToken, refreshToken;
    int64_t expiresInSeconds = 0;
    std::string error; // why the reply was refused
    bool ok() const { return error.empty(); }
};

// A token endpoint's JSON reply: "access_token" (required), "refresh_token", "expires_in"; an "error"
// member or anything else is an error saying what was wrong.
OAuthTokens readOAuthTokenReply(std::string_view body);

// One redirect on the loopback. Listens on a free port of 127.0.0.1 when made.
class OAuthLoopbackListener {
public:
    OAuthLoopbackListener();
    ~OAuthLoopbackListener();
    OAuthLoopbackListener(const OAuthLoopbackListener&) = delete;
    OAuthLoopbackListener& operator=(const OAuthLoopbackListener&) = delete;

    bool ok() const { return fd_ >= 0; }
    std::string redirectUri() const; // "http://127.0.0.1:<port>/"
    // Waits for the browser's redirect (requests that are not one, a favicon say, are answered 404
    // and waited past), answers it with a page that tells the user to go back to the application,
    // and returns what it said. An error when the time ran out or cancel() was called.
    OAuthRedirect waitForRedirect(double timeoutSeconds);
    // From any thread: ends a wait.
    void cancel() { cancelled_ = true; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> cancelled_{false};
};

// POST to the token endpoint: grant_type=authorization_code with the PKCE code_verifier of the
// sign-in, or refresh_token. client_secret only when the client has one. Blocking.
OAuthTokens exchangeOAuthCode(const OAuthClient& client, const std::string& code,
                              const std::string& redirectUri, const std::string& codeVerifier,
                              double timeoutSeconds = 30);
OAuthTokens refreshOAuthToken(const OAuthClient& client, const std::string& refreshToken,
                              double timeoutSeconds = 30);

} // namespace zavrel::cloud
