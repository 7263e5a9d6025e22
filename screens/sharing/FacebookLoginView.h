// The Facebook client's views on the social screen: the login button, which signs in through the host
// and tells its delegate which user it shows, and the profile picture square of a user id (the user's
// initials on the desktop, where no picture is downloaded).
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "screens/sharing/FacebookSessionHost.h"

namespace zavrel::sharing {

class FacebookLoginView;

class FacebookLoginViewDelegate {
public:
    virtual ~FacebookLoginViewDelegate() = default;
    virtual void loginViewShowingLoggedInUser(FacebookLoginView&) {}
    virtual void loginViewFetchedUserInfo(FacebookLoginView&, const social::GraphUser&) {}
    virtual void loginViewShowingLoggedOutUser(FacebookLoginView&) {}
    virtual void loginViewHandleError(FacebookLoginView&, const std::string&) {}
};

class FacebookLoginView : public ui::View {
public:
    FacebookLoginView(const ui::Rect& frame, std::shared_ptr<FacebookSessionHost> host);

    void setDelegate(FacebookLoginViewDelegate* delegate) { delegate_ = delegate; }
    // Tells the delegate the state at hand: an open session is signed in again without the browser.
    void start();
    bool isLoggedIn() const { return loggedIn_; }
    bool isSigningIn() const { return signingIn_; }
    ui::Button* button() const { return button_.get(); }
    ui::Size sizeThatFits(ui::Size) const override;

private:
    void tapped();
    void logIn();
    void showLoggedOut();

    std::shared_ptr<FacebookSessionHost> host_;
    FacebookLoginViewDelegate* delegate_ = nullptr;
    std::shared_ptr<ui::Button> button_;
    bool loggedIn_ = false, signingIn_ = false;
};

class FacebookProfilePictureView : public ui::View {
public:
    explicit FacebookProfilePictureView(const ui::Rect& frame);
    // The user's id (empty: nobody) and the name the initials come from.
    void setProfileID(const std::string& id, const std::string& name = {});
    const std::string& profileID() const { return id_; }

private:
    std::string id_;
    std::shared_ptr<ui::Label> initials_;
};

} // namespace zavrel::sharing
