// The Drive upload over the running application: the documents folder, the signed-in user name, the
// Drive endpoint (ZAVREL_DRIVE_ENDPOINT, else the provider's) with the access token of the keychain
// item "KT_IZAVREL" (account "access_token"), and the configured document server.
#pragma once

#include "screens/sharing/popupfileViewController.h"

namespace zavrel::sharing {

inline constexpr const char* kDriveKeychainItem = "KT_IZAVREL";

class EngineDriveUploadHost : public DriveUploadHost {
public:
    std::string documentsFolder() override;
    std::string userName() override;
    std::optional<cloud::GoogleDriveClient> driveClient() override;
    std::shared_ptr<const DocumentServerClient> documentServer() override;
};

} // namespace zavrel::sharing
