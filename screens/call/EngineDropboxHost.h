// The Dropbox picker's host on the desktop: the client over the configured hosts, with the token of
// a browser sign-in (PKCE, loopback redirect) kept in the keychain. Configuration (environment):
// ZAVREL_DROPBOX_APP_KEY (the deployment's app key), ZAVREL_DROPBOX_API, ZAVREL_DROPBOX_CONTENT,
// ZAVREL_DROPBOX_AUTH_ENDPOINT, ZAVREL_DROPBOX_TOKEN_ENDPOINT (Dropbox's own by default).
#pragma once

#include <memory>

#include "platform/cloud/OAuthSession.h"
#include "screens/call/DBDownloadFile.h"

namespace zavrel::call {

class EngineDropboxHost : public DropboxHost {
public:
    static constexpr const char* kKeychainItem = "zavrel-dropbox";
    EngineDropboxHost();

    cloud::DropboxResult listFolder(const std::string& path,
                                    std::vector<cloud::DropboxEntry>* entries) override;
    cloud::DropboxResult download(const std::string& path, const std::string& destination) override;
    cloud::DropboxResult sharedLink(const std::string& path, std::string* url) override;
    bool relink() override;
    bool isLinked() override;
    bool link() override;
    void cancelSignIn() override;

private:
    std::optional<cloud::DropboxClient> client();

    std::string api_, content_;
    std::shared_ptr<cloud::OAuthSession> session_;
};

} // namespace zavrel::call
