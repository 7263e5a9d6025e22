/*
 * Supplies the sign-in sheet with a maker of login views. Each view it makes acts as its own
 * delegate, so a successful sign-in goes from the base class to loginViewFetchedUserInfo and on to
 * the sheet's callback as first and last name.
 */
#include "screens/sharing/FacebookShareLogin.h"

#include "kit/base/tsk_debug.h"
#include "screens/sharing/FacebookLoginView.h"

namespace zavrel::sharing {

namespace {

// The login view is its own delegate: the sheet only wants the names once they are known.
class ShareLoginView : public FacebookLoginView, public FacebookLoginViewDelegate {
public:
    ShareLoginView(std::shared_ptr<FacebookSessionHost> host,
                   std::function<void(const std::string&, const std::string&)> signedIn)
        : FacebookLoginView(ui::Rect(0, 0, 50, 25), std::move(host)), signedIn_(std::move(signedIn)) {
        setDelegate(this);
    }
    void loginViewFetchedUserInfo(FacebookLoginView&, const social::GraphUser& user) override {
        if (signedIn_) signedIn_(user.firstName, user.lastName);
    }
    // A failure is only logged; the signedIn callback is not run.
    void loginViewHandleError(FacebookLoginView&, const std::string& error) override {
        TSK_DEBUG_INFO("Facebook sign-in from a bubble: %s", error.c_str());
    }

private:
    std::function<void(const std::string&, const std::string&)> signedIn_;
};

} // namespace

screens::chat::FacebookShareAsk::LoginViewMaker
facebookShareLoginView(std::shared_ptr<FacebookSessionHost> host) {
    // The maker holds a share of the host, so it can be called after the caller has let its own
    // pointer go. Without a host it yields no view.
    return [host](std::function<void(const std::string&, const std::string&)> signedIn)
               -> std::shared_ptr<ui::View> {
        if (!host) return nullptr;
        return std::make_shared<ShareLoginView>(host, std::move(signedIn));
    };
}

} // namespace zavrel::sharing
