#include "screens/sharing/EngineDriveUploadHost.h"

#include <cstdlib>

#include "engine/services/DataApp.h"
#include "platform/foundation/FileLocations.h"
#include "platform/foundation/Keychain.h"

namespace zavrel::sharing {

std::string EngineDriveUploadHost::documentsFolder() {
    return foundation::documentsDirectory();
}

std::string EngineDriveUploadHost::userName() {
    return engine::DataApp::getInstance().username();
}

std::optional<cloud::GoogleDriveClient> EngineDriveUploadHost::driveClient() {
    // The token comes from the sign-in into the keychain; none is built in.
    const auto token = foundation::Keychain::password(kDriveKeychainItem, "access_token");
    if (!token || token->empty()) return std::nullopt;
    const char* endpoint = std::getenv("ZAVREL_DRIVE_ENDPOINT");
    return cloud::GoogleDriveClient(endpoint && *endpoint ? endpoint : "https://www.googleapis.com", *token);
}

std::shared_ptr<const DocumentServerClient> EngineDriveUploadHost::documentServer() {
    return std::make_shared<DocumentServerClient>(configuredDocumentServerHost());
}

} // namespace zavrel::sharing
