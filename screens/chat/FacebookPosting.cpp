/*
 * Takes a share request through the account check, the publish permission and the host's post to a
 * closing alert. The share methods check for a linked account first, while the post methods skip
 * that check. Continuations that use this object hold a weak token, because the permission answer
 * can come after it is gone.
 */
#include "screens/chat/FacebookPosting.h"

#include "platform/ui/Alert.h"
#include "platform/ui/Ui.h"

namespace zavrel::screens::chat {

bool facebookLinked(const std::string& fbusername) {
    return !fbusername.empty() && fbusername != ui::localized("Not linked");
}

bool FacebookPosting::linkedOrSay() {
    if (facebookLinked(host_.linkedUserName())) return true;
    ui::AlertView::create(
        ui::localized("No Facebook Accounts"),
        ui::localized("There are no Facebook accounts configured. You can bound an account in Profile."),
        nullptr, "OK")
        ->show();
    return false;
}

void FacebookPosting::shareFacebookWithImage(const std::string& pictureFile) {
    if (!linkedOrSay()) return;
    // The permission step is wrapped here because postPhotoFacebookMSG posts at once;
    // postStatusFacebook does its own, so the text path needs no wrapper.
    performPublishAction([this, alive = std::weak_ptr<int>(alive_), pictureFile] {
        if (!alive.expired()) postPhotoFacebookMSG(pictureFile);
    });
}

void FacebookPosting::shareFacebookWithText(const std::string& text) {
    if (!linkedOrSay()) return;
    postStatusFacebook(text);
}

void FacebookPosting::postPhotoFacebookMSG(const std::string& pictureFile) {
    // showAlert is static and the callback captures nothing of this object, so the outcome is
    // still shown if the object has gone by then.
    host_.postPhoto(pictureFile, [](const FacebookPost& result) { showAlert("Photo Post", result); });
}

void FacebookPosting::postStatusFacebook(const std::string& text) {
    performPublishAction([this, alive = std::weak_ptr<int>(alive_), text] {
        if (alive.expired()) return;
        host_.postStatus(text, [text](const FacebookPost& result) { showAlert(text, result); });
    });
}

// With permission already held, action runs before this returns; otherwise it runs only on
// Granted, and Cancelled ends silently. action must guard its own captures, as the callers'
// closures do with alive_.
void FacebookPosting::performPublishAction(std::function<void()> action) {
    if (host_.sessionCanPublish()) {
        action();
        return;
    }
    host_.requestPublishPermission([action](FacebookPermission permission) {
        switch (permission) {
        case FacebookPermission::Granted:
            action();
            break;
        case FacebookPermission::Cancelled:
            break; // the user said no in the browser
        case FacebookPermission::Refused:
            ui::AlertView::create("Permission denied", "Unable to get permission to post", nullptr, "OK")
                ->show();
            break;
        }
    });
}

void FacebookPosting::showAlert(const std::string& message, const FacebookPost& result) {
    if (!result.ok && result.userMessageShown) return;
    std::string title, text;
    if (result.ok) {
        title = "Success";
        text = "Successfully posted '" + message + "'.";
        // id is preferred and postId is the fallback: for message "hi" with an empty id and postId
        // "7", the text is "Successfully posted 'hi'." followed by "Post ID: 7" on a new line.
        // With both empty the second line is left out.
        const std::string id = !result.id.empty() ? result.id : result.postId;
        if (!id.empty()) text += "\nPost ID: " + id;
    } else {
        title = "Error";
        text = "Operation failed due to a connection problem, retry later.";
    }
    ui::AlertView::create(title, text, nullptr, "OK")->show();
}

} // namespace zavrel::screens::chat
