// Posting a chat picture or text to the linked Facebook account: the account check, the publish
// permission asked for once, the post, and the alert that says how it went. The Facebook client is
// reached through a host (the Graph client over an OAuth 2 sign-in in the desktop's browser).
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace zavrel::screens::chat {

// A post's outcome as the client reports it.
struct FacebookPost {
    bool ok = false;
    std::string id, postId;
    bool userMessageShown = false; // the client already told the user (while its session is open)
};

enum class FacebookPermission { Granted, Cancelled, Refused };

class FacebookHost {
public:
    virtual ~FacebookHost() = default;
    // The user default "fbusername".
    virtual std::string linkedUserName() = 0;
    // The session holds "publish_actions".
    virtual bool sessionCanPublish() = 0;
    // Asks for "publish_actions" (audience: friends); done on the main thread.
    virtual void requestPublishPermission(std::function<void(FacebookPermission)> done) = 0;
    // The requests (off the main thread); done on the main thread.
    virtual void postPhoto(const std::string& pictureFile, std::function<void(const FacebookPost&)> done) = 0;
    virtual void postStatus(const std::string& text, std::function<void(const FacebookPost&)> done) = 0;
};

// Whether "fbusername" names a linked account: not when it is missing, empty or the localised
// "Not linked" (one rule for every caller).
bool facebookLinked(const std::string& fbusername);

class FacebookPosting {
public:
    explicit FacebookPosting(FacebookHost& host) : host_(host) {}

    void shareFacebookWithImage(const std::string& pictureFile);
    void shareFacebookWithText(const std::string& text);
    void postPhotoFacebookMSG(const std::string& pictureFile);
    void postStatusFacebook(const std::string& text);
    // Runs action once the session may publish.
    void performPublishAction(std::function<void()> action);
    // The outcome's alert ("Success" or "Error"), unless the client already told the user.
    static void showAlert(const std::string& message, const FacebookPost& result);

private:
    bool linkedOrSay();
    FacebookHost& host_;
    // Answers come back later: none reaches a FacebookPosting that is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace zavrel::screens::chat
