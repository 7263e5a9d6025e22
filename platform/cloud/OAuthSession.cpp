/*
 * Hands out an access token from the keychain, or obtains one through a browser sign-in or the
 * stored refresh token. A sign-in opens the loopback listener, sends the browser off with a fresh
 * state and challenge, waits for the redirect, checks its state and exchanges the code. mutex_ is
 * held for that whole time, so cancelSignIn takes only waitMutex_ and can reach a sign-in that is
 * still waiting. Where both are needed, mutex_ is taken first.
 */
#include "platform/cloud/OAuthSession.h"

#include "kit/base/tsk_debug.h"
#include "platform/cloud/OAuthPkce.h"
#include "platform/foundation/Keychain.h"

namespace zavrel::cloud {

namespace {
constexpr const char* kAccess = "access_token";
constexpr const char* kRefresh = "refresh_token";
} // namespace

OAuthSession::OAuthSession(OAuthClient client, std::string keychainItem,
                           std::function<void(const std::string& url)> openBrowser)
    : client_(std::move(client)), item_(std::move(keychainItem)), openBrowser_(std::move(openBrowser)) {}

bool OAuthSession::store(const OAuthTokens& tokens) {
    bool ok = foundation::Keychain::setPassword(item_, kAccess, tokens.accessToken);
    // A reply may leave the refresh token out; the one already stored then stays in use instead of
    // being overwritten with nothing.
    if (!tokens.refreshToken.empty())
        ok = foundation::Keychain::setPassword(item_, kRefresh, tokens.refreshToken) && ok;
    if (!ok) TSK_DEBUG_WARN("OAuth: the tokens of %s were not stored", item_.c_str());
    return ok;
}

void OAuthSession::cancelSignIn() {
    std::lock_guard lock(waitMutex_);
    if (waiting_)
        waiting_->cancel();
    else if (signingIn_)
        cancelPending_ = true; // before its wait began: it ends as soon as it would wait
}

std::optional<std::string> OAuthSession::accessToken(double signInTimeoutSeconds) {
    std::lock_guard lock(mutex_);
    // The stored token is returned without a look at its age; a caller whose service refuses it
    // asks refreshedAccessToken for a new one.
    if (auto stored = foundation::Keychain::password(item_, kAccess); stored && !stored->empty())
        return stored;
    // Marks the sign-in as under way until any of the returns below, and drops a cancel left from
    // before, which would otherwise end this one.
    struct SigningIn {
        OAuthSession& s;
        explicit SigningIn(OAuthSession& session) : s(session) {
            std::lock_guard lock(s.waitMutex_);
            s.signingIn_ = true;
            s.cancelPending_ = false;
        }
        ~SigningIn() {
            std::lock_guard lock(s.waitMutex_);
            s.signingIn_ = s.cancelPending_ = false;
            s.waiting_ = nullptr;
        }
    } signingIn(*this);
    OAuthLoopbackListener listener;
    if (!listener.ok()) {
        TSK_DEBUG_ERROR("OAuth: no loopback port for the sign-in");
        return std::nullopt;
    }
    // A fresh state and verifier for every sign-in: neither is stored nor reused.
    const auto state = makeOAuthState();
    const auto pkce = makeOAuthPkce();
    if (!state || !pkce) {
        TSK_DEBUG_ERROR("OAuth: no random bytes for the sign-in");
        return std::nullopt;
    }
    if (openBrowser_)
        openBrowser_(oauthAuthorizationURL(client_, listener.redirectUri(), *state, pkce->challenge));
    {
        std::lock_guard wait(waitMutex_);
        // A cancel that came while the browser was being opened is passed on here. Checking it and
        // setting waiting_ under one lock leaves no gap in which a cancel could be lost.
        if (cancelPending_) listener.cancel();
        waiting_ = &listener;
    }
    const OAuthRedirect redirect = listener.waitForRedirect(signInTimeoutSeconds);
    {
        // Cleared under the lock before the listener goes out of scope, so that cancelSignIn
        // cannot call into a destroyed one.
        std::lock_guard wait(waitMutex_);
        waiting_ = nullptr;
    }
    if (!redirect.ok()) {
        TSK_DEBUG_WARN("OAuth sign-in: %s", redirect.error.c_str());
        return std::nullopt;
    }
    // A redirect of another sign-in (or of someone else) is not ours.
    if (redirect.state != *state) {
        TSK_DEBUG_WARN("OAuth sign-in: the redirect's state is not this sign-in's");
        return std::nullopt;
    }
    // The redirect address must be the one the authorisation request named, port included, or the
    // provider refuses the code.
    const OAuthTokens tokens =
        exchangeOAuthCode(client_, redirect.code, listener.redirectUri(), pkce->verifier);
    if (!tokens.ok()) return std::nullopt;
    store(tokens);
    return tokens.accessToken;
}

// Does not take mutex_, so it answers at once even while a sign-in holds it for minutes.
bool OAuthSession::hasStoredToken() const {
    const auto stored = foundation::Keychain::password(item_, kAccess);
    return stored && !stored->empty();
}

std::optional<std::string> OAuthSession::refreshedAccessToken() {
    std::lock_guard lock(mutex_);
    const auto refresh = foundation::Keychain::password(item_, kRefresh);
    if (!refresh || refresh->empty()) return std::nullopt;
    const OAuthTokens tokens = refreshOAuthToken(client_, *refresh);
    if (!tokens.ok()) {
        foundation::Keychain::removePassword(item_, kAccess);
        foundation::Keychain::removePassword(item_, kRefresh);
        return std::nullopt;
    }
    store(tokens);
    return tokens.accessToken;
}

void OAuthSession::signOut() {
    // Waits for a sign-in or refresh under way, so the tokens that one stores are removed too.
    std::lock_guard lock(mutex_);
    foundation::Keychain::removePassword(item_, kAccess);
    foundation::Keychain::removePassword(item_, kRefresh);
}

} // namespace zavrel::cloud
