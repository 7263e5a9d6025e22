// The chat screens' Facebook client over the Graph: the access token comes from an OAuth 2 sign-in
// in the desktop's browser (kept in the keychain); a sign-in refused or abandoned in the browser is
// the user's cancel. Once the Graph says "publish_actions" is granted, the session may publish and
// "fbusername" takes the user's name. Requests run off the main thread; answers come back on it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "screens/chat/FacebookPosting.h"

namespace zavrel::screens::chat {

class GraphFacebookHost : public FacebookHost {
public:
    // The access token: signIn may open the browser and wait for it; without, only a stored one.
    using TokenSource = std::function<std::optional<std::string>(bool signIn)>;

    GraphFacebookHost(std::string graphEndpoint, TokenSource tokens);

    std::string linkedUserName() override;
    bool sessionCanPublish() override;
    void requestPublishPermission(std::function<void(FacebookPermission)> done) override;
    void postPhoto(const std::string& pictureFile, std::function<void(const FacebookPost&)> done) override;
    void postStatus(const std::string& text, std::function<void(const FacebookPost&)> done) override;

private:
    struct Shared {
        std::string endpoint;
        TokenSource tokens;
        std::atomic<bool> canPublish{false};
    };
    std::shared_ptr<Shared> shared_; // kept by the requests under way
};

} // namespace zavrel::screens::chat
