// The Drive upload over the running application: the documents folder, the signed-in user name, the
// Drive endpoint (ZAVREL_DRIVE_ENDPOINT, else the provider's) with the tokens of the keychain item
// "KT_IZAVREL" from a sign-in in the desktop's browser (the OAuth client from ZAVREL_DRIVE_CLIENT_ID,
// ZAVREL_DRIVE_CLIENT_SECRET, ZAVREL_DRIVE_AUTH_ENDPOINT and ZAVREL_DRIVE_TOKEN_ENDPOINT; no client
// or token is in the build), and the configured document server.
#pragma once

#include <functional>

#include "platform/cloud/OAuthSession.h"
#include "screens/sharing/popupfileViewController.h"

namespace zavrel::sharing {

inline constexpr const char* kDriveKeychainItem = "KT_IZAVREL";

class EngineDriveUploadHost : public DriveUploadHost {
public:
    // openBrowser: how the sign-in page is opened (the desktop's browser by default).
    explicit EngineDriveUploadHost(std::function<bool(const std::string&)> openBrowser = {});
    std::string documentsFolder() override;
    std::string userName() override;
    std::optional<cloud::GoogleDriveClient> driveClient() override;
    std::optional<cloud::GoogleDriveClient> refreshedDriveClient() override;
    std::shared_ptr<const DocumentServerClient> documentServer() override;
    void cancelSignIn() override;
    void setSignInScreen(std::weak_ptr<ui::ViewController> screen) override;

private:
    // The sign-in's screen and its "No browser could be opened" alert; main thread only.
    struct SignInShown {
        std::weak_ptr<ui::ViewController> screen;
        std::shared_ptr<ui::AlertView> alert;
        void endAlert();
    };

    std::string endpoint_;
    std::shared_ptr<SignInShown> shown_ = std::make_shared<SignInShown>();
    std::shared_ptr<cloud::OAuthSession> session_;
};

} // namespace zavrel::sharing
