/*
 * Answers listing, download and sharing requests for Dropbox with an access token taken from an
 * OAuth session. Each request asks the session for its token and builds a new client around it, so
 * a token that changes in the session is picked up by the next request. With no token the client
 * is never built and a fixed failure comes back.
 */
#include "screens/call/EngineDropboxHost.h"

#include <cstdlib>

#include "platform/foundation/RunLoop.h"
#include "screens/sharing/SignInBrowser.h"

namespace zavrel::call {

namespace {
// A variable that is set but empty counts as unset: ZAVREL_DROPBOX_API="" still gives the
// fallback.
std::string setting(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

// Sets the expired flag besides the text, so a caller that tests only the flag treats a missing
// token like a stale one.
cloud::DropboxResult notSignedIn() {
    cloud::DropboxResult r;
    r.error = "not signed in to Dropbox";
    r.expiredToken = true;
    return r;
}
} // namespace

EngineDropboxHost::EngineDropboxHost()
    : api_(setting("ZAVREL_DROPBOX_API", "https://api.dropboxapi.com")),
      content_(setting("ZAVREL_DROPBOX_CONTENT", "https://content.dropboxapi.com")),
      session_(std::make_shared<cloud::OAuthSession>(
          cloud::OAuthClient{
              setting("ZAVREL_DROPBOX_AUTH_ENDPOINT", "https://www.dropbox.com/oauth2/authorize"),
              setting("ZAVREL_DROPBOX_TOKEN_ENDPOINT", "https://api.dropboxapi.com/oauth2/token"),
              setting("ZAVREL_DROPBOX_APP_KEY", ""), "", ""},
          // The desktop's browser, opened from the main thread; without one, the address to copy.
          kKeychainItem, [](const std::string& url) {
              foundation::dispatchMain([url] { sharing::openSignInPage(url); });
          })) {}

std::optional<cloud::DropboxClient> EngineDropboxHost::client() {
    auto token = session_->accessToken();
    if (!token) return std::nullopt;
    return cloud::DropboxClient(api_, content_, *token);
}

cloud::DropboxResult EngineDropboxHost::listFolder(const std::string& path,
                                                   std::vector<cloud::DropboxEntry>* entries) {
    auto c = client();
    return c ? c->listFolder(path, entries) : notSignedIn();
}

cloud::DropboxResult EngineDropboxHost::download(const std::string& path, const std::string& destination) {
    auto c = client();
    return c ? c->download(path, destination) : notSignedIn();
}

cloud::DropboxResult EngineDropboxHost::sharedLink(const std::string& path, std::string* url) {
    auto c = client();
    return c ? c->sharedLink(path, url) : notSignedIn();
}

// Looks only for a stored token, whereas link() asks the session to produce one.
bool EngineDropboxHost::isLinked() {
    return session_->hasStoredToken();
}

bool EngineDropboxHost::link() {
    return session_->accessToken().has_value();
}

void EngineDropboxHost::cancelSignIn() {
    session_->cancelSignIn();
}

bool EngineDropboxHost::relink() {
    // The sign-out comes first: asked before it, the session could answer with the very token
    // being replaced.
    session_->signOut();
    return session_->accessToken().has_value();
}

} // namespace zavrel::call
