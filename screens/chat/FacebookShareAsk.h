// A bubble's "shareFacebook": with a linked account it asks before posting the message (alert 200 with
// the picture, 201 with the text) and "YES" posts it; without one it shows the sign-in sheet, an action
// sheet holding the Facebook client's login view, closed once the signed-in user's name is stored.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Alert.h"
#include "screens/chat/FacebookPosting.h"

namespace ui {
class View;
}

namespace zavrel::screens::chat {

class FacebookShareAsk : public ui::AlertViewDelegate {
public:
    static constexpr int kImageAlertTag = 200, kTextAlertTag = 201;

    // The client's login view; it calls signedIn with the user's first and last name once it knows them.
    using LoginViewMaker = std::function<std::shared_ptr<ui::View>(
        std::function<void(const std::string& first, const std::string& last)> signedIn)>;
    // storeUserName writes "fbusername".
    FacebookShareAsk(FacebookPosting& posting, FacebookHost& host, LoginViewMaker makeLoginView,
                     std::function<void(const std::string&)> storeUserName);
    ~FacebookShareAsk() override;

    // The message's text and its local picture file (empty when it has none); the sheet shows in `over`.
    void shareFacebook(ui::View* over, const std::string& text, const std::string& pictureFile);

    // The sign-in sheet while it is there.
    ui::ActionSheet* menu() const { return menu_.get(); }

    void clickedButtonAtIndex(ui::AlertView& alert, int index) override;

private:
    void ask(int tag, const std::string& message, std::shared_ptr<ui::View> accessory);

    FacebookPosting& posting_;
    FacebookHost& host_;
    LoginViewMaker makeLoginView_;
    std::function<void(const std::string&)> storeUserName_;
    std::shared_ptr<ui::ActionSheet> menu_;
    // The picture alert 200 would post (201 posts its label's text).
    std::string askedPicture_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace zavrel::screens::chat
