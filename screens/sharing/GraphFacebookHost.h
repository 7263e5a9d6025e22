// The social screen's Facebook client on the desktop: an OAuth 2 sign-in in the browser (tokens in the
// keychain), then the Graph calls, each on a thread of its own, answered on the main thread. The
// publish permission is asked for with a new sign-in whose grant is then read back.
#pragma once

#include <memory>
#include <string>

#include "platform/cloud/OAuthSession.h"
#include "screens/sharing/FacebookSessionHost.h"

namespace zavrel::sharing {

// The keychain item of the Facebook tokens (beside the Drive ones of "KT_IZAVREL").
inline constexpr const char* kFacebookKeychainItem = "KT_IZAVREL.facebook";

class GraphFacebookHost : public FacebookSessionHost, public std::enable_shared_from_this<GraphFacebookHost> {
public:
    GraphFacebookHost(std::string graphEndpoint, std::shared_ptr<cloud::OAuthSession> session,
                      double timeoutSeconds = 30, double signInTimeoutSeconds = 300);
    // From the settings ZAVREL_FACEBOOK_GRAPH, _AUTH_ENDPOINT, _TOKEN_ENDPOINT, _CLIENT_ID, _CLIENT_SECRET;
    // the browser is the desktop's.
    static std::shared_ptr<GraphFacebookHost> fromSettings();

    std::string linkedUserName() override;
    bool sessionCanPublish() override { return canPublish_; }
    void requestPublishPermission(std::function<void(screens::chat::FacebookPermission)> done) override;
    void postPhoto(const std::string& pictureFile,
                   std::function<void(const screens::chat::FacebookPost&)> done) override;
    void postStatus(const std::string& text,
                    std::function<void(const screens::chat::FacebookPost&)> done) override;

    bool sessionOpen() override;
    void logIn(std::function<void(std::optional<social::GraphUser>, const std::string&)> done) override;
    void logOut() override;
    bool canPresentShareDialog() override { return false; }
    void friends(std::function<void(Entries)> done) override;
    void placesNear(double latitude, double longitude, int distanceMetres,
                    std::function<void(Entries)> done) override;

    // Publish permission requests answered so far (main thread).
    int permissionRequestsAnswered() const { return permissionAnswers_; }

private:
    void post(std::function<social::GraphReply(const social::FacebookGraphClient&)> call,
              std::function<void(const screens::chat::FacebookPost&)> done);

    std::string endpoint_;
    std::shared_ptr<cloud::OAuthSession> session_;
    double timeout_, signInTimeout_;
    bool canPublish_ = false;   // main thread only
    bool open_ = false;         // main thread only
    int permissionAnswers_ = 0; // main thread only
};

} // namespace zavrel::sharing
