// The tokens of one OAuth client, kept in a keychain item: a current access token (the stored one,
// else a sign-in in the desktop's browser with a loopback redirect and PKCE, once), and a renewed one from
// the refresh token when the service refused the stored one. Nothing of the build holds a token. Blocking:
// call off the main thread.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/cloud/OAuthLoopback.h"

namespace zavrel::cloud {

class OAuthSession {
public:
    // openBrowser shows the sign-in address (the application hands it to the desktop's browser).
    OAuthSession(OAuthClient client, std::string keychainItem,
                 std::function<void(const std::string& url)> openBrowser);

    // The stored access token, else one from a sign-in that waits up to signInTimeoutSeconds.
    std::optional<std::string> accessToken(double signInTimeoutSeconds = 300);
    // From any thread: a sign-in under way (waiting on the browser) ends at once without a token, as
    // when the person gives it up. Nothing happens when none is under way.
    void cancelSignIn();
    // A new access token from the stored refresh token (both stored); none when there is none or it
    // was refused (the stored tokens are then forgotten, so the next accessToken signs in again).
    std::optional<std::string> refreshedAccessToken();
    // An access token is stored (a sign-in would need no browser).
    bool hasStoredToken() const;
    // Forgets the stored tokens.
    void signOut();

private:
    bool store(const OAuthTokens& tokens);

    OAuthClient client_;
    std::string item_;
    std::function<void(const std::string&)> openBrowser_;
    std::mutex mutex_;                         // one sign-in or refresh at a time
    std::mutex waitMutex_;                     // guards the three fields below
    OAuthLoopbackListener* waiting_ = nullptr; // the listener of the sign-in under way, while it waits
    bool signingIn_ = false, cancelPending_ = false;
};

} // namespace zavrel::cloud
