/*
 * Shows one media file full screen: a bar 64 high on top, the player in the space below, and the
 * share menu laid over both. player_ exists only once loadView has found the file and the player
 * has accepted it, so the lifecycle methods test it before use. Whether the menu is open is known
 * to shareMenu_ alone, and its two items call back into forwardVideo and saveVideo.
 */
#include "screens/chat/media/ChatVideoViewController.h"

#include "engine/services/NgnStringUtils.h"
#include "platform/foundation/FileUtil.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/Ui.h"
#include "screens/chat/ChatMediaFiles.h"

namespace zavrel::screens::chat {

namespace {

constexpr double kVideoTopBarHeight = 64;

} // namespace

// The menu receives *this before the controller is fully constructed, which works because its
// constructor only stores the reference.
ChatVideoViewController::ChatVideoViewController(const std::string& path, Actions actions)
    : videoURL_(path), shareMenu_(*this, std::move(actions)) {}

ChatVideoViewController::~ChatVideoViewController() {
    if (player_) player_->stop();
}

void ChatVideoViewController::loadView() {
    const ui::Rect bounds = ui::screenBounds();
    auto root = std::make_shared<ui::View>(bounds);
    root->setBackgroundColor(ui::Color::black());

    auto bar = std::make_shared<ui::View>(ui::Rect(0, 0, bounds.width(), kVideoTopBarHeight));
    bar->setBackgroundColor(ui::Color::white(0.97));
    doneButton_ = std::make_shared<ui::Button>(ui::Rect(4, 24, 70, 36), ui::ButtonType::System);
    doneButton_->setTitle(ui::localized("Done"));
    doneButton_->addTarget(
        *this, [this] { done(); }, ui::TouchUpInside);
    bar->addSubview(doneButton_);
    shareButton_ =
        std::make_shared<ui::Button>(ui::Rect(bounds.width() - 48, 24, 44, 36), ui::ButtonType::System);
    shareButton_->setImage(ui::Image::icon("send-to-symbolic", 22));
    shareButton_->addTarget(
        *this, [this] { actionShowMenu(); }, ui::TouchUpInside);
    bar->addSubview(shareButton_);
    root->addSubview(bar);

    // The player below the bar, when the file is there.
    if (foundation::fileExists(videoURL_)) {
        player_ = std::make_shared<ui::MoviePlayer>(
            ui::Rect(0, kVideoTopBarHeight, bounds.width(), bounds.height() - kVideoTopBarHeight));
        // A file the player refuses leaves player_ null, the same state as a missing file.
        if (!player_->setContentURL(videoURL_))
            player_.reset();
        else
            player_->setControlStyle(ui::MovieControlStyle::Embedded);
    }
    if (player_) root->addSubview(player_);
    auto tap = std::make_shared<ui::TapGestureRecognizer>(
        ui::tiedTo(*this, [this](ui::GestureRecognizer& g) { shareMenu_.tapped(g.locationInView(view())); }));
    root->addGestureRecognizer(tap);

    // Built after the player is added, so that the menu and its note lie over the movie. It takes
    // root directly because setView has not run yet.
    shareMenu_.build(
        *root, [this] { forwardVideo(); }, [this] { saveVideo(); });
    setView(root);
}

void ChatVideoViewController::viewWillAppear(bool) {
    if (player_) player_->play();
}

void ChatVideoViewController::viewWillDisappear(bool) {
    if (player_) player_->stop();
    if (shareMenu_.shown()) shareMenu_.setShown(false);
}

void ChatVideoViewController::screenInterrupted() {
    if (player_) player_->pause();
}

bool ChatVideoViewController::escapeKeyPressed() {
    if (shareMenu_.shown())
        shareMenu_.setShown(false);
    else
        done();
    // The key counts as handled in both cases.
    return true;
}

void ChatVideoViewController::done() {
    dismissViewController(true);
}

void ChatVideoViewController::actionShowMenu() {
    shareMenu_.setShown(!shareMenu_.shown());
}

void ChatVideoViewController::saveVideo() {
    // The lambda runs inside save, before it returns. An empty string from it, for a failed read
    // or write, becomes the failure alert.
    shareMenu_.save(
        [this](const std::string& folder) {
            std::string bytes;
            if (!foundation::readFile(videoURL_, bytes)) return std::string();
            const std::string ext = pathExtensionOf(videoURL_);
            // A fresh UUID lets the same clip be saved twice without overwriting. The extension
            // mov gives folder/UUID.mov; no extension gives folder/UUID.mp4.
            const std::string path = folder + "/" + engine::NgnStringUtils::generateUuidString() +
                                     (ext.empty() ? ".mp4" : "." + ext);
            return foundation::writeFileAtomically(path, bytes) ? path : std::string();
        },
        "Save Video/Audio", "Successful to save Video/Audio!", "Failed to save Video/Audio!");
}

void ChatVideoViewController::forwardVideo() {
    // Party makes the note show the party string instead of the contact's name.
    shareMenu_.forward(MediaShareMenu::Recipient::Party);
}

} // namespace zavrel::screens::chat
