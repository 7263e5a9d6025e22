/*
 * Chooses between a confirmation alert and a sign-in sheet, depending on whether an account is
 * linked. The alert's answer comes back through clickedButtonAtIndex, which tells picture from
 * text by the alert's tag and hands the post to FacebookPosting. The sign-in path ends with
 * storing the name; it does not resume the share, so the user has to ask again.
 */
#include "screens/chat/FacebookShareAsk.h"

#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Ui.h"
#include "platform/ui/View.h"

namespace zavrel::screens::chat {

FacebookShareAsk::FacebookShareAsk(FacebookPosting& posting, FacebookHost& host, LoginViewMaker makeLoginView,
                                   std::function<void(const std::string&)> storeUserName)
    : posting_(posting), host_(host), makeLoginView_(std::move(makeLoginView)),
      storeUserName_(std::move(storeUserName)) {}

FacebookShareAsk::~FacebookShareAsk() {
    // The delegate is cleared before the dismissal so that the sheet cannot call back during
    // destruction.
    if (menu_) {
        menu_->setDelegate(nullptr);
        if (menu_->isVisible()) menu_->dismissWithClickedButtonIndex(0, false);
    }
}

void FacebookShareAsk::shareFacebook(ui::View* over, const std::string& text,
                                     const std::string& pictureFile) {
    if (facebookLinked(host_.linkedUserName())) {
        // A picture takes precedence: a message with both picture and text asks about the picture
        // only, and one with neither shows nothing.
        if (!pictureFile.empty()) {
            auto picture = std::make_shared<ui::ImageView>();
            picture->setFrame(ui::Rect(0, 0, 100, 100));
            picture->setTag(1);
            picture->setImage(ui::Image::fromFile(pictureFile));
            // The alert carries only an image view, so the file's path is kept here for
            // clickedButtonAtIndex to post.
            askedPicture_ = pictureFile;
            ask(kImageAlertTag, "Do you want to post this image to facebook?", picture);
        } else if (!text.empty()) {
            auto label = std::make_shared<ui::Label>();
            label->setFrame(ui::Rect(0, 0, 120, 25));
            label->setTextAlignment(ui::TextAlignment::Center);
            label->setTextColor(ui::Color::blue());
            label->setFont(ui::Font::boldSystemFont(14));
            label->setBackgroundColor(ui::Color::clear());
            label->setText(text);
            ask(kTextAlertTag, "Do you want to post this message to facebook?", label);
        }
        return;
    }
    // Not linked: the sign-in sheet, a new one each time.
    if (menu_ && menu_->isVisible()) menu_->dismissWithClickedButtonIndex(0, false);
    menu_ = ui::ActionSheet::create("\n\n\n\n", nullptr, ui::localized("Cancel"), "");
    if (makeLoginView_) {
        // The login view may report after this object has gone, hence the weak token checked
        // before any member is used.
        auto signedIn = [this, alive = std::weak_ptr<int>(alive_)](const std::string& first,
                                                                   const std::string& last) {
            if (alive.expired()) return;
            // The two names are joined by one space, so "Ann" and "Lee" are stored as "Ann Lee".
            // Storing comes before closing the sheet, and the sheet may already have been
            // cancelled, so its visibility is checked.
            if (storeUserName_) storeUserName_(first + " " + last);
            if (menu_ && menu_->isVisible()) menu_->dismissWithClickedButtonIndex(0, true);
        };
        // The maker may return null; the sheet then shows with its Cancel button alone.
        if (auto login = makeLoginView_(signedIn)) {
            // The sheet lays its content out under the title (the phone moved it by 30, 30).
            login->sizeToFit();
            menu_->setContentView(login);
        }
    }
    menu_->showInView(over);
}

void FacebookShareAsk::ask(int tag, const std::string& message, std::shared_ptr<ui::View> accessory) {
    auto alert = ui::AlertView::create(ui::localized("Facebook Post"), ui::localized(message), this,
                                       ui::localized("NO"), {ui::localized("YES")});
    alert->setTag(tag);
    alert->setContentView(std::move(accessory));
    alert->show();
}

// Index 0 is the cancel button "NO" and 1 is "YES", following the order given in ask. The text is
// read back from the alert's own label, so it is the text the user saw. It goes straight to
// postStatusFacebook, whereas the picture path checks the linked account again.
void FacebookShareAsk::clickedButtonAtIndex(ui::AlertView& alert, int index) {
    if (index != 1) return;
    // The picture, like the text, waits for the permission to publish.
    if (alert.tag() == kImageAlertTag)
        posting_.shareFacebookWithImage(askedPicture_);
    else if (alert.tag() == kTextAlertTag)
        if (auto* label = dynamic_cast<ui::Label*>(alert.contentView()))
            posting_.postStatusFacebook(label->text());
}

} // namespace zavrel::screens::chat
