/*
 * Supplies the Drive upload with its surroundings: clients carrying a token, the user's name and
 * folder, and the document server. Tokens come from one OAuthSession, which calls back with the
 * address of the sign-in page. That callback and this host share a record of the waiting screen
 * and its alert, which is touched on the main thread. setSignInScreen has to come before a
 * sign-in, since without a live screen no browser is opened.
 */
#include "screens/sharing/EngineDriveUploadHost.h"

#include <cstdlib>

#include "engine/services/DataApp.h"
#include "kit/base/tsk_debug.h"
#include "platform/foundation/FileLocations.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Window.h"
#include "screens/sharing/SignInBrowser.h"

namespace zavrel::sharing {

namespace {
// A variable set to an empty text gives the fallback, as if it were unset.
std::string setting(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}
} // namespace

// Members are initialised in declaration order, so shown_ already exists when the callback copies
// it. The callback holds that shared record and not the host, so a block still queued when the
// host is destroyed stays valid.
EngineDriveUploadHost::EngineDriveUploadHost(std::function<bool(const std::string&)> openBrowser)
    : endpoint_(setting("ZAVREL_DRIVE_ENDPOINT", "https://www.googleapis.com")),
      session_(std::make_shared<cloud::OAuthSession>(
          cloud::OAuthClient{
              setting("ZAVREL_DRIVE_AUTH_ENDPOINT", "https://accounts.google.com/o/oauth2/auth"),
              setting("ZAVREL_DRIVE_TOKEN_ENDPOINT", "https://accounts.google.com/o/oauth2/token"),
              setting("ZAVREL_DRIVE_CLIENT_ID", ""), setting("ZAVREL_DRIVE_CLIENT_SECRET", ""),
              "https://www.googleapis.com/auth/drive.file"},
          kDriveKeychainItem,
          // The browser, opened from the main thread for the screen still waiting on the sign-in.
          [shown = shown_, openBrowser = std::move(openBrowser)](const std::string& url) {
              foundation::dispatchMain([shown, openBrowser, url] {
                  auto screen = shown->screen.lock();
                  if (!screen) {
                      TSK_DEBUG_INFO("Drive sign-in: its screen has gone, no browser opened");
                      return;
                  }
                  // A second request replaces the alert of the first, so the record tracks one at
                  // a time.
                  shown->endAlert();
                  shown->alert = openSignInPageFor(*screen, url, openBrowser);
              });
          })) {}

void EngineDriveUploadHost::SignInShown::endAlert() {
    // The pointer is dropped whether or not the alert was still visible, which makes repeated
    // calls harmless.
    if (alert && alert->isVisible()) alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
    alert.reset();
}

void EngineDriveUploadHost::setSignInScreen(std::weak_ptr<ui::ViewController> screen) {
    shown_->screen = std::move(screen);
}

std::string EngineDriveUploadHost::documentsFolder() {
    return foundation::documentsDirectory();
}

std::string EngineDriveUploadHost::userName() {
    return engine::DataApp::getInstance().username();
}

std::optional<cloud::GoogleDriveClient> EngineDriveUploadHost::driveClient() {
    auto token = session_->accessToken();
    // The sign-in, if there was one, is over: its alert no longer tells the person to sign in.
    foundation::dispatchMain([shown = shown_] { shown->endAlert(); });
    // Checked after the alert's removal is queued, so a failed sign-in takes its alert down as
    // well.
    if (!token) return std::nullopt;
    return cloud::GoogleDriveClient(endpoint_, *token);
}

std::optional<cloud::GoogleDriveClient> EngineDriveUploadHost::refreshedDriveClient() {
    auto token = session_->refreshedAccessToken();
    if (!token) return std::nullopt;
    return cloud::GoogleDriveClient(endpoint_, *token);
}

// Ends the alert directly instead of dispatching, so this has to be called on the main thread.
void EngineDriveUploadHost::cancelSignIn() {
    session_->cancelSignIn();
    shown_->endAlert();
}

std::shared_ptr<const DocumentServerClient> EngineDriveUploadHost::documentServer() {
    return std::make_shared<DocumentServerClient>(configuredDocumentServerHost());
}

} // namespace zavrel::sharing
