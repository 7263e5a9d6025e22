#include "screens/sharing/EngineDriveUploadHost.h"

#include <cstdlib>

#include "engine/services/DataApp.h"
#include "platform/foundation/FileLocations.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Window.h"
#include "screens/sharing/SignInBrowser.h"

namespace zavrel::sharing {

namespace {
std::string setting(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}
} // namespace

EngineDriveUploadHost::EngineDriveUploadHost()
    : endpoint_(setting("ZAVREL_DRIVE_ENDPOINT", "https://www.googleapis.com")),
      session_(std::make_shared<cloud::OAuthSession>(
          cloud::OAuthClient{
              setting("ZAVREL_DRIVE_AUTH_ENDPOINT", "https://accounts.google.com/o/oauth2/auth"),
              setting("ZAVREL_DRIVE_TOKEN_ENDPOINT", "https://accounts.google.com/o/oauth2/token"),
              setting("ZAVREL_DRIVE_CLIENT_ID", ""), setting("ZAVREL_DRIVE_CLIENT_SECRET", ""),
              "https://www.googleapis.com/auth/drive.file"},
          kDriveKeychainItem,
          // The desktop's browser, opened from the main thread.
          [](const std::string& url) { foundation::dispatchMain([url] { openSignInPage(url); }); })) {}

std::string EngineDriveUploadHost::documentsFolder() {
    return foundation::documentsDirectory();
}

std::string EngineDriveUploadHost::userName() {
    return engine::DataApp::getInstance().username();
}

std::optional<cloud::GoogleDriveClient> EngineDriveUploadHost::driveClient() {
    auto token = session_->accessToken();
    if (!token) return std::nullopt;
    return cloud::GoogleDriveClient(endpoint_, *token);
}

std::optional<cloud::GoogleDriveClient> EngineDriveUploadHost::refreshedDriveClient() {
    auto token = session_->refreshedAccessToken();
    if (!token) return std::nullopt;
    return cloud::GoogleDriveClient(endpoint_, *token);
}

void EngineDriveUploadHost::cancelSignIn() {
    session_->cancelSignIn();
}

std::shared_ptr<const DocumentServerClient> EngineDriveUploadHost::documentServer() {
    return std::make_shared<DocumentServerClient>(configuredDocumentServerHost());
}

} // namespace zavrel::sharing
