/*
 * Shows a button that logs in or out through the session host and tells a delegate about each
 * change, plus a picture view that draws initials on a coloured ground. start() sets the first
 * state: an open session goes through the same logIn() as a tap, otherwise the logged-out state is
 * shown. signingIn_ and loggedIn_ decide what a tap does.
 */
#include "screens/sharing/FacebookLoginView.h"

#include "kit/base/tsk_debug.h"

namespace zavrel::sharing {

namespace {
const ui::Color kFacebookBlue(0.23, 0.35, 0.6);
} // namespace

FacebookLoginView::FacebookLoginView(const ui::Rect& frame, std::shared_ptr<FacebookSessionHost> host)
    : ui::View(frame), host_(std::move(host)) {
    button_ = std::make_shared<ui::Button>(ui::Rect(0, 0, frame.size.width, frame.size.height));
    button_->setBackgroundColor(kFacebookBlue);
    button_->setTitleColor(ui::Color(1, 1, 1));
    button_->setTitleFont(ui::Font::boldSystemFont(12));
    button_->setTitle("Log in");
    button_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    button_->addTarget(
        *this, [this] { tapped(); }, ui::TouchUpInside);
    addSubview(button_);
}

ui::Size FacebookLoginView::sizeThatFits(ui::Size) const {
    return {70, 25};
}

void FacebookLoginView::start() {
    if (host_->sessionOpen())
        logIn();
    else
        showLoggedOut();
}

void FacebookLoginView::tapped() {
    if (signingIn_) return;
    if (loggedIn_) {
        host_->logOut();
        showLoggedOut();
    } else {
        logIn();
    }
}

// The flag is set before the host is called, so even an answer given during the call finds and
// clears it. tiedTo binds the callback to this view's life, since it uses this.
void FacebookLoginView::logIn() {
    signingIn_ = true;
    button_->setEnabled(false);
    host_->logIn(ui::tiedTo(*this, [this](std::optional<social::GraphUser> user, const std::string& error) {
        signingIn_ = false;
        button_->setEnabled(true);
        if (!user) {
            // The delegate hears the error first and the logged-out state second.
            if (delegate_) delegate_->loginViewHandleError(*this, error);
            showLoggedOut();
            return;
        }
        // State and title are updated before the delegate is told, so it sees a view already
        // logged in; the user's details follow last.
        loggedIn_ = true;
        button_->setTitle("Log out");
        if (delegate_) {
            delegate_->loginViewShowingLoggedInUser(*this);
            delegate_->loginViewFetchedUserInfo(*this, *user);
        }
    }));
}

void FacebookLoginView::showLoggedOut() {
    loggedIn_ = false;
    button_->setTitle("Log in");
    if (delegate_) delegate_->loginViewShowingLoggedOutUser(*this);
}

FacebookProfilePictureView::FacebookProfilePictureView(const ui::Rect& frame) : ui::View(frame) {
    setBackgroundColor(ui::Color(0.85, 0.86, 0.89));
    initials_ = std::make_shared<ui::Label>(ui::Rect(0, 0, frame.size.width, frame.size.height));
    initials_->setTextAlignment(ui::TextAlignment::Center);
    initials_->setTextColor(ui::Color(1, 1, 1));
    initials_->setFont(ui::Font::boldSystemFont(frame.size.height * 0.4));
    addSubview(initials_);
}

void FacebookProfilePictureView::setProfileID(const std::string& id, const std::string& name) {
    id_ = id;
    // The first letter of each word, a whole UTF-8 sequence, at most two.
    std::string initials;
    int letters = 0;
    for (size_t i = 0; i < name.size() && letters < 2; ++i) {
        // A letter counts only at the start or after a blank, which also passes over repeated
        // blanks.
        if (name[i] == ' ' || (i > 0 && name[i - 1] != ' ')) continue;
        size_t end = i + 1;
        // UTF-8 continuation bytes have the top bits 10. In "Élan Vital" the É is C3 89, so end
        // moves from 1 to 2 and both bytes are kept, giving "ÉV".
        while (end < name.size() && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
            ++end;
        initials += name.substr(i, end - i);
        ++letters;
    }
    // An empty id clears the initials even when a name is given, and restores the constructor's
    // grey.
    initials_->setText(id.empty() ? std::string() : initials);
    setBackgroundColor(id.empty() ? ui::Color(0.85, 0.86, 0.89) : kFacebookBlue);
}

} // namespace zavrel::sharing
